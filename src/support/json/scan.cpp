/*
 * Checks a whole JSON text in one forward pass without building a value tree, and keeps just the
 * raw text of each member's value in an outermost object. A single position moves through the
 * text; the grammar methods return false at the first mismatch, and that ends the scan. Strings
 * are decoded into a buffer where the caller gives one, and are otherwise only checked. The reader
 * is called only for numbers whose range the length of the token does not settle.
 */
#include "support/json/scan.h"

#include <cstdint>
#include <cstring>

#include "support/json/parse.h"
#include "support/json/plain_bytes.h"
#include "support/unicode.h"

namespace qv::support {

namespace {

// Takes a code point that is no surrogate, which escape ensures. U+00E9 becomes 0xC0 | 3 and 0x80
// | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Good for one scan: a failed call leaves the position, and what was decoded so far, where the
// mismatch was found.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<JsonTopLevel> top_level() {
    JsonTopLevel result;
    skip_white_space();
    if (peek() == '{') {
      result.is_object = true;
      // The outermost object is opened here and not through value, so that its members are
      // recorded; it is level 1, as it would be there.
      if (!object(1, &result)) return std::nullopt;
    } else if (!value(0)) {
      return std::nullopt;
    }
    skip_white_space();
    if (at_ != text_.size()) return std::nullopt;
    return result;
  }

  // The text is one string token and nothing else.
  std::optional<std::string> only_string() {
    std::string value;
    if (!string(&value) || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // A string token at the current place; its value goes to `out` when given.
  bool string(std::string* out) {
    if (peek() != '"') return false;
    ++at_;
    for (;;) {
      // Plain runs, eight bytes at a time.
      std::size_t run = at_;
      while (run + 8 <= text_.size()) {
        std::uint64_t word;
        std::memcpy(&word, text_.data() + run, 8);
        if (has_special_json_byte(word)) break;
        run += 8;
      }
      // Finds the exact stop inside a word that was flagged, and takes the last bytes of the text
      // when fewer than eight remain.
      while (run < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[run]);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++run;
      }
      if (out) out->append(text_.data() + at_, run - at_);
      at_ = run;
      if (at_ >= text_.size()) return false;
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (!escape(out)) return false;
      } else if (!utf8_sequence(out)) {
        return false;
      }
    }
  }

  // The NUL given at the end matches no token, so a text cut short fails like a wrong character,
  // and so does a real NUL.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // Steps over `c` when it comes next.
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }

  void skip_white_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(std::size_t depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1, nullptr);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // An object or array at the current place: its opening bracket, then items
  // separated by commas up to `close`.
  template <class Item>
  bool sequence(std::size_t depth, char close, Item item) {
    // Refused before stepping in, which also bounds the recursion through value.
    if (depth > max_json_depth) return false;
    ++at_;  // '{' or '['
    skip_white_space();
    // An empty pair is accepted only here; after a comma an item must follow, so [1,] fails.
    if (take(close)) return true;
    for (;;) {
      skip_white_space();
      if (!item()) return false;
      skip_white_space();
      if (take(close)) return true;
      if (!take(',')) return false;
    }
  }

  bool object(std::size_t depth, JsonTopLevel* top) {
    return sequence(depth, '}', [&] {
      std::string name;
      if (!string(top ? &name : nullptr)) return false;
      skip_white_space();
      if (!take(':')) return false;
      skip_white_space();
      // The slice runs from the value's first byte to its last: {"a": [1, 2] } records [1, 2]
      // without the space on either side.
      const std::size_t start = at_;
      if (!value(depth)) return false;
      if (top) top->members.insert_or_assign(std::move(name), text_.substr(start, at_ - start));
      return true;
    });
  }

  bool array(std::size_t depth) {
    return sequence(depth, ']', [&] { return value(depth); });
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  // The number grammar here; whether the reader can hold the value (a float
  // that overflows is refused) is left to the reader itself, for the rare
  // numbers that could overflow.
  bool number() {
    const std::size_t start = at_;
    if (peek() == '-') ++at_;
    // A leading zero stands alone: in 01 the token ends after the 0, and the caller then fails on
    // the 1.
    if (peek() == '0') {
      ++at_;
    } else if (peek() < '1' || peek() > '9' || !digits()) {
      return false;
    }
    bool plain_integer = true;
    if (peek() == '.') {
      ++at_;
      if (!digits()) return false;
      plain_integer = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
      plain_integer = false;
    }
    const std::string_view token = text_.substr(start, at_ - start);
    // Nineteen digits reach at most 9999999999999999999, below 2^64 (about 1.8e19), and a minus
    // sign leaves eighteen digits, which fit a signed 64-bit integer. Longer tokens and those with
    // a fraction or an exponent go to the reader, which refuses 1e999.
    if (plain_integer && token.size() <= 19) return true;
    return parse_json(token).has_value();
  }

  int hex_digit(char c) const {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  std::optional<char32_t> code_unit() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(text_[at_ + i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    at_ += 4;
    return unit;
  }

  bool escape(std::string* out) {
    ++at_;  // '\'
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    char plain;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        auto unit = code_unit();
        if (!unit) return false;
        char32_t code_point = *unit;
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) return false;  // a low surrogate first
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          if (text_.substr(at_, 2) != "\\u") return false;
          at_ += 2;
          const auto low = code_unit();
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (out) append_utf8(*out, code_point);
        return true;
      }
      default:
        return false;
    }
    if (out) *out += plain;
    return true;
  }

  // One multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing
  // above U+10FFFF.
  bool utf8_sequence(std::string* out) {
    const std::size_t length = utf8_sequence_length(text_, at_);
    if (length == 0) return false;
    if (out) out->append(text_.data() + at_, length);
    at_ += length;
    return true;
  }

  std::string_view text_;
  // Must not pass text_.size(): substr throws for a start beyond the end, but gives an empty view
  // at the end itself.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonTopLevel> scan_json_top_level(std::string_view text) {
  // A leading byte-order mark is no white space: the scan refuses it, as the reader does.
  return Scanner(text).top_level();
}

// The slice that the top-level scan records for a string member fits as it stands, from quote to
// quote; white space around the token is refused.
std::optional<std::string> decode_json_string(std::string_view token) { return Scanner(token).only_string(); }

}  // namespace qv::support
