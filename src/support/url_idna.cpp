#include <unicode/uidna.h>

#include <memory>
#include <string>

#include "support/url_detail.h"

namespace qv::support::url_detail {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One UTS #46 processor for every thread: ICU's UIDNA is immutable once open.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Non-transitional (so "ß" stays "ß"), with the bidi and joiner checks and
    // without STD3 rules: browsers accept "_" and other ASCII in host names.
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// Errors that ICU always reports but a web address allows: hyphens anywhere
// (no CheckHyphens), and empty or over-long labels (no DNS length check).
constexpr std::uint32_t allowed_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_forbidden_domain_byte(unsigned char b) {
  switch (b) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
    case 0x7F:
      return true;
    default:
      return b < 0x20;
  }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An ASCII name none of whose labels is an "xn--" label: UTS #46 would only
// lower-case it, so ICU is not needed.
bool needs_only_lower_case(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return false;
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
          label[3] == '-')
        return false;
      label_start = i + 1;
    }
  }
  return true;
}

std::expected<std::string, std::string> run_uts46(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected("IDNA processing is unavailable");
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected("invalid domain");
    if ((info.errors & ~allowed_errors) != 0) return std::unexpected("invalid international domain name");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected("invalid domain");
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (needs_only_lower_case(domain)) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(ascii_lower(c));
  } else {
    auto processed = run_uts46(domain);
    if (!processed) return processed;
    result = std::move(*processed);
  }
  if (result.empty()) return std::unexpected("empty host");
  for (char c : result)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::unexpected("forbidden host code point");
  return result;
}

}  // namespace qv::support::url_detail
