#include "main/compact_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "flow_updates/plain_bytes.h"
#include "support/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::app {

using support::Json;

namespace {

// The output string, written through a cursor. The string is grown ahead of
// the writes, in steps that double it, without filling what it gains: each
// write asks for the most room it can need and commits what it used, and the
// string is cut back to the text at the end. A string kept from one text to
// the next keeps its storage, so the writes then never allocate.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), at_(out.size()) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { out_.resize(at_); }

  [[gnu::always_inline]] char* room(std::size_t n) {
    if (out_.size() - at_ < n) [[unlikely]] grow(n);
    return out_.data() + at_;
  }
  void commit(const char* end) { at_ = static_cast<std::size_t>(end - out_.data()); }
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

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t needed = at_ + n;
    const std::size_t size = needed <= out_.capacity() ? out_.capacity() : std::max(needed, 2 * out_.capacity());
    out_.resize(at_);  // only the text is carried over
    out_.resize_and_overwrite(size, [](char*, std::size_t length) { return length; });
  }

  std::string& out_;
  std::size_t at_;
};

// What a byte asks of the writer: nothing (0), an escape (1), or a check of the
// UTF-8 sequence it begins (2).
struct ByteKinds {
  unsigned char of[256];
  constexpr ByteKinds() : of() {
    for (int c = 0; c < 256; ++c) of[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
  }
};
constexpr ByteKinds byte_kinds;

// The offset of the first of sixteen bytes that is not plain, or 16.
#if defined(__SSE2__)
unsigned first_special_of_16(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  // A signed compare: the control characters and every byte from 0x80 up.
  const __m128i low_or_high = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low_or_high)));
  return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
}
#else
unsigned first_special_of_16(const unsigned char* p) {
  for (unsigned half = 0; half < 16; half += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + half, 8);
    if (flow_updates::has_special_json_byte(word)) {
      for (unsigned k = half;; ++k) {
        if (byte_kinds.of[p[k]] != 0) return k;
      }
    }
  }
  return 16;
}
#endif

char* write_escape(unsigned char byte, char* p) {
  *p++ = '\\';
  switch (byte) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\f': *p++ = 'f'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\t': *p++ = 't'; break;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = hex[byte >> 4];
      *p++ = hex[byte & 0xF];
    }
  }
  return p;
}

// Strings are written a slice at a time, so that the room asked for stays
// small however long the string.
constexpr std::size_t string_slice = 64 * 1024;

// The quoted string. Plain runs, UTF-8 sequences included, are copied whole;
// only the bytes that need an escape break them. False, with nothing
// committed, for broken UTF-8.
bool write_plain_utf8_string(std::string_view text, Sink& sink) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::size_t start = sink.size();
  sink.put('"');
  std::size_t at = 0;
  while (at < size) {
    const std::size_t end = std::min(size, at + string_slice);
    // Every byte escaped as \u00XX at most, and a UTF-8 sequence that runs past
    // the slice.
    char* p = sink.room(6 * (end - at) + 3);
    std::size_t plain_from = at;
    for (;;) {
      // On to the next byte that is not plain: sixteen at a time, then the rest.
      bool found = false;
      while (!found && end - at >= 16) {
        const unsigned k = first_special_of_16(s + at);
        at += k;
        found = k < 16;
      }
      if (!found) {
        if (end - at >= 8) {
          std::uint64_t word;
          std::memcpy(&word, s + at, 8);
          if (!flow_updates::has_special_json_byte(word)) at += 8;
        }
        while (at < end && byte_kinds.of[s[at]] == 0) ++at;
        if (at == end) break;
      }
      if (s[at] >= 0x80) {
        do {
          const std::size_t length = support::utf8_sequence_length(text, at);
          if (length == 0) {
            sink.cut_to(start);
            return false;
          }
          at += length;
        } while (at < end && s[at] >= 0x80);
        if (at >= end) break;
      } else {
        std::memcpy(p, s + plain_from, at - plain_from);
        p = write_escape(s[at], p + (at - plain_from));
        plain_from = ++at;
      }
    }
    std::memcpy(p, s + plain_from, at - plain_from);
    sink.commit(p + (at - plain_from));
  }
  sink.put('"');
  return true;
}

void write_string(std::string_view text, Sink& sink) {
  // Broken UTF-8 never comes from a parsed text; let the general writer
  // replace it its own way.
  if (!write_plain_utf8_string(text, sink)) sink.put(support::to_compact_json(Json(std::string(text))));
}

template <class Integer>
void write_integer(Integer n, Sink& sink) {
  char* p = sink.room(24);
  sink.commit(std::to_chars(p, p + 24, n).ptr);
}

void write_value(const Json& value, Sink& sink) {
  switch (value.type()) {
    case Json::value_t::null:
      sink.put("null");
      return;
    case Json::value_t::boolean:
      sink.put(value.get<bool>() ? "true" : "false");
      return;
    case Json::value_t::number_unsigned:
      write_integer(value.get<std::uint64_t>(), sink);
      return;
    case Json::value_t::number_integer:
      write_integer(value.get<std::int64_t>(), sink);
      return;
    case Json::value_t::string:
      write_string(value.get_ref<const std::string&>(), sink);
      return;
    case Json::value_t::object: {
      sink.put('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) sink.put(',');
        first = false;
        write_string(key, sink);
        sink.put(':');
        write_value(member, sink);
      }
      sink.put('}');
      return;
    }
    case Json::value_t::array: {
      sink.put('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) sink.put(',');
        first = false;
        write_value(element, sink);
      }
      sink.put(']');
      return;
    }
    default:  // floating point numbers and the rare kinds: the general writer's form
      sink.put(support::to_compact_json(value));
      return;
  }
}

}  // namespace

void append_compact_string(std::string_view text, std::string& out) {
  Sink sink(out);
  write_string(text, sink);
}

void append_compact_text(const Json& value, std::string& out) {
  Sink sink(out);
  write_value(value, sink);
}

std::string compact_text(const Json& value) {
  std::string out;
  append_compact_text(value, out);
  return out;
}

}  // namespace qv::app
