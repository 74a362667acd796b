#include "support/json/write.h"

#include "support/json/compact_walk.h"

namespace qv::support {

namespace {

// The output string, written through a cursor. The string is grown ahead of
// the writes, in steps that double it, without filling what it gains: each
// write asks for the most room it can need and commits what it used, and the
// string is cut back to the text at the end.
class TextSink {
 public:
  using Cursor = char*;

  explicit TextSink(std::string& out) : out_(out), at_(out.size()) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { out_.resize(at_); }

  std::size_t size() const { return at_; }
  void cut_to(std::size_t size) { at_ = size; }

  void put(char c) {
    *room(1) = c;
    ++at_;
  }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    at_ += s.size();
  }

  Cursor open(std::size_t most) { return room(most); }
  // Short runs, most of a party's strings, are copied here rather than by a
  // call: two copies of a fixed size that overlap.
  [[gnu::always_inline]] static Cursor run(Cursor p, const char* bytes, std::size_t n) {
    if (n >= 16 && n <= 32) {
      std::memcpy(p, bytes, 16);
      std::memcpy(p + n - 16, bytes + n - 16, 16);
    } else if (n >= 8 && n < 16) {
      std::memcpy(p, bytes, 8);
      std::memcpy(p + n - 8, bytes + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(p, bytes, 4);
      std::memcpy(p + n - 4, bytes + n - 4, 4);
    } else if (n > 0 && n < 4) {
      p[0] = bytes[0];
      p[n / 2] = bytes[n / 2];
      p[n - 1] = bytes[n - 1];
    } else if (n > 32) {
      std::memcpy(p, bytes, n);
    }
    return p + n;
  }
  [[gnu::always_inline]] static Cursor one(Cursor p, char c) {
    *p = c;
    return p + 1;
  }
  [[gnu::always_inline]] static Cursor escape(Cursor p, unsigned char byte) { return compact::write_escape(byte, p); }
  void close(Cursor end) { at_ = static_cast<std::size_t>(end - out_.data()); }

 private:
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (out_.size() - at_ < n) [[unlikely]] grow(n);
    return out_.data() + at_;
  }

  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t needed = at_ + n;
    const std::size_t size = needed <= out_.capacity() ? out_.capacity() : std::max(needed, 2 * out_.capacity());
    out_.resize(at_);  // only the text is carried over
    out_.resize_and_overwrite(size, [](char*, std::size_t length) { return length; });
  }

  std::string& out_;
  std::size_t at_;
};

}  // namespace

void append_compact_json(const Json& value, std::string& out) {
  TextSink sink(out);
  compact::put_value(value, sink);
}

void append_compact_json_string(std::string_view text, std::string& out) {
  TextSink sink(out);
  compact::put_string(text, sink);
}

std::string to_compact_json(const Json& value) {
  std::string out;
  append_compact_json(value, out);
  return out;
}

}  // namespace qv::support
