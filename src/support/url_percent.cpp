/*
 * Percent-encodes and decodes bytes and repairs UTF-8 for the URL parser. Encoding takes one byte
 * at a time and asks in_encode_set, which adds small groups of characters to the control and
 * non-ASCII bytes common to the sets. Decoding can yield arbitrary bytes, so a caller that needs
 * text passes the result through to_valid_utf8.
 */
#include "support/url_detail.h"

namespace qv::support::url_detail {

namespace {

bool in_userinfo_extra(unsigned char b) {
  return b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
}

bool in_path_extra(unsigned char b) { return b == '?' || b == '`' || b == '{' || b == '}'; }

bool in_query_extra(unsigned char b) { return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>'; }

// "#" is in the query group but not here, and the backtick the other way round, so neither of
// these two groups contains the other.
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
  // Reached only by a value that has no case above; such a byte is encoded.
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

// "%" itself is in none of the sets, so text that already holds "%20" keeps it and is not encoded
// twice.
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
    // Both digits must lie inside the text, so a "%4" at the end stays. The output is not scanned
    // again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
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
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  while (i < s.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    }
    // No length means a continuation byte without a lead, or a byte that can't start a sequence:
    // 0xC0, 0xC1, or 0xF5 and above.
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    // A broken sequence is replaced up to the byte that breaks it, which is
    // then read again as the start of the next one.
    std::size_t good = 1;
    while (good < length && i + good < s.size()) {
      const unsigned char b = byte(i + good);
      const bool ok = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++good;
    }
    if (good == length) {
      out.append(s.substr(i, length));
    } else {
      out += replacement;
    }
    // `good` is at least 1, so the loop moves on. E2 82 41 gives one U+FFFD for its first two
    // bytes, then "A"; ED A0 80 breaks at the second byte and gives three.
    i += good;
  }
  return out;
}

}  // namespace qv::support::url_detail
