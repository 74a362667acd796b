#include "support/json/measure.h"

#include "support/json/compact_walk.h"

namespace qv::support {

namespace {

// Takes the writer's output and keeps only its length. An escape is written
// into scratch space to be counted, as the writer writes it.
class CountingSink {
 public:
  using Cursor = std::size_t;

  std::size_t size() const { return bytes_; }
  void cut_to(std::size_t size) { bytes_ = size; }

  void put(char) { ++bytes_; }
  void put(std::string_view s) { bytes_ += s.size(); }

  Cursor open(std::size_t) { return bytes_; }
  static Cursor run(Cursor at, const char*, std::size_t n) { return at + n; }
  static Cursor one(Cursor at, char) { return at + 1; }
  static Cursor escape(Cursor at, unsigned char byte) {
    char scratch[8];
    return at + static_cast<std::size_t>(compact::write_escape(byte, scratch) - scratch);
  }
  void close(Cursor end) { bytes_ = end; }

 private:
  std::size_t bytes_ = 0;
};

}  // namespace

CompactMeasure measure_compact_json(const Json& value) {
  CountingSink sink;
  const std::size_t depth = compact::put_value(value, sink);
  return CompactMeasure{.bytes = sink.size(), .depth = depth};
}

}  // namespace qv::support
