/*
 * Percent-encodes and decodes URL text byte by byte, and repairs broken UTF-8. Encoding asks
 * in_encode_set about each byte, which builds the larger sets by joining the small helper
 * predicates. Decoding can yield arbitrary bytes, so a caller that needs text passes the result
 * through to_valid_utf8.
 */
#include "support/url_detail.h"

#include "support/unicode.h"

namespace qv::support::url_detail {

namespace {

bool in_userinfo_extra(unsigned char b) {
  return b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
}

bool in_path_extra(unsigned char b) { return b == '?' || b == '`' || b == '{' || b == '}'; }

bool in_query_extra(unsigned char b) { return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>'; }

// Not a subset of the query bytes: "`" is encoded here but not in a query, and "#" the other way
// round.
bool in_fragment_extra(unsigned char b) { return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;  // the C0 control set, part of every other
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return in_fragment_extra(b);
    case EncodeSet::query:
      return in_query_extra(b);
    case EncodeSet::special_query:
      return in_query_extra(b) || b == '\'';
    case EncodeSet::path:
      return in_query_extra(b) || in_path_extra(b);
    case EncodeSet::userinfo:
      return in_query_extra(b) || in_path_extra(b) || in_userinfo_extra(b);
  }
  // Reached only by a value outside the enumerators; encoding is then the answer.
  return true;
}

void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!in_encode_set(b, set)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

// "%" is in none of the sets, so an escape already in the text passes through unchanged: "%41 é"
// becomes "%41%20%C3%A9" in the query set.
std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Skips the two digits, so output is never decoded again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view s) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  // A broken sequence is replaced up to the byte that breaks it, which is then
  // read again as the start of the next one.
  for (std::size_t at = 0; at < s.size();) {
    const Utf8Sequence sequence = read_utf8(s, at);
    if (sequence.valid) {
      out.append(s.substr(at, sequence.length));
    } else {
      out += replacement;
    }
    // The length is at least 1 even for a broken sequence, so the loop always advances. E4 B8
    // followed by "A" has length 2: one U+FFFD is written, then "A" is kept.
    at += sequence.length;
  }
  return out;
}

}  // namespace qv::support::url_detail
