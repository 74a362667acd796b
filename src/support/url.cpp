// The basic URL parser of the WHATWG URL Standard, for input without a base
// URL: one state machine over the input's bytes, a state per method. Host
// parsing lives in url_host.cpp, percent coding in url_percent.cpp.
//
// Working on UTF-8 bytes in place of code points gives the same result: every
// test below is for an ASCII character, and every byte of a non-ASCII code
// point is in each percent-encode set.

#include "support/url.h"

#include <optional>
#include <string>
#include <vector>

#include "support/url_detail.h"

namespace qv::support {

namespace {

using url_detail::EncodeSet;

// at() gives bytes as 0 to 255, so -1 can't be mistaken for one.
constexpr int eof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only and ignores the locale; bytes of non-ASCII characters pass through.
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Escaped dots count as dots, because the path keeps the input's own percent escapes undecoded.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Also serves is_special_scheme: a scheme added here becomes special, which changes how its
// slashes, empty host and query are treated.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

// Leading and trailing C0 controls and spaces go, and so does every tab and
// newline inside, so that a URL broken over lines still parses.
std::string preprocess(std::string_view raw) {
  const std::string valid = url_detail::to_valid_utf8(raw);
  std::string_view s = valid;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  // Spaces inside the text stay and are left to the states.
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Transitions run only forwards: a state once left is not entered again. The authority route is
// authority, host, perhaps port, then path_start.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

using Step = std::expected<void, std::string>;

// Good for one run, since finish moves the members out. Each state empties buffer_ before handing
// over, because the next one starts collecting in it; the drive letter in file_host is the one
// deliberate exception.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  std::expected<Url, std::string> run() {
    // After each step the pointer moves on by one; a step that wants to read
    // a character again steps the pointer back first.
    for (;; ++pointer_) {
      // The end of input is dispatched like a character, which is where the states flush what they
      // have collected.
      if (const Step step = dispatch(at(pointer_)); !step) return std::unexpected(step.error());
      // Tested after the step, so a state that stepped back from the end keeps the loop going and
      // the next state still sees the end.
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return finish();
  }

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? static_cast<unsigned char>(input_[i]) : eof;
  }
  std::string_view remaining() const {
    // Starts after the current character. At the end of input this lies past the text, hence the
    // range test below.
    const auto from = static_cast<std::size_t>(pointer_ + 1);
    return from < input_.size() ? std::string_view(input_).substr(from) : std::string_view();
  }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  // Where the authority, the host or the port ends.
  bool ends_authority(int c) const { return c == eof || c == '?' || c == '#' || is_slash(c); }

  Step dispatch(int c) {
    switch (state_) {
      case State::scheme_start: return scheme_start(c);
      case State::scheme: return scheme(c);
      case State::special_authority_slashes: return special_authority_slashes(c);
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes(c);
      case State::path_or_authority: return path_or_authority(c);
      case State::authority: return authority(c);
      case State::host: return host(c);
      case State::port: return port(c);
      case State::file: return file(c);
      case State::file_slash: return file_slash(c);
      case State::file_host: return file_host(c);
      case State::path_start: return path_start(c);
      case State::path: return path(c);
      case State::opaque_path: return opaque_path(c);
      case State::query: return query(c);
      case State::fragment: return fragment(c);
    }
    return std::unexpected("invalid URL");
  }

  Step scheme_start(int c) {
    if (c == eof) return std::unexpected("empty URL");
    if (!is_alpha(c)) return std::unexpected("missing scheme");
    buffer_.push_back(lower(c));
    state_ = State::scheme;
    return {};
  }

  Step scheme(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(lower(c));
      return {};
    }
    // Without a base URL, text that has no scheme can't be resolved.
    if (c != ':') return std::unexpected("missing scheme");
    scheme_ = std::move(buffer_);
    // A moved-from string has unspecified content, so it must be cleared before reuse.
    buffer_.clear();
    // Must be set before leaving this state: is_slash, the empty-host test and the query's encode
    // set all depend on it.
    special_ = is_special_scheme(scheme_);
    if (scheme_ == "file") {
      state_ = State::file;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // Being set is what marks the path as opaque, even while it is empty; finish tests for
      // presence, not content.
      opaque_path_ = "";
      state_ = State::opaque_path;
    }
    return {};
  }

  Step special_authority_slashes(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return {};
  }

  // Special URLs take any number of slashes or backslashes before the host.
  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return {};
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  // Collects up to the authority's end; each "@" turns what came before into
  // user information, so the last "@" decides where the host starts.
  Step authority(int c) {
    if (c == '@') {
      // An earlier "@" turns out to be part of the user information. In "a@b@h" the second "@"
      // finds "b" in the buffer, and the username becomes "a%40b".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        // Only the first ":" divides name from password. The flag outlives this loop, so "u:p@q@h"
        // gives the password "p%40q".
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        url_detail::append_encoded(password_token_seen_ ? password_ : username_, static_cast<unsigned char>(b),
                                   EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      // User information needs a host after it, even in schemes that otherwise allow an empty one.
      if (at_sign_seen_ && buffer_.empty()) return std::unexpected("missing host");
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return {};
  }

  Step host(int c) {
    // A colon within brackets belongs to an IPv6 address: in "[::1]:80" only the last one starts
    // the port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return std::unexpected("missing host");
      if (Step s = take_host(); !s) return s;
      state_ = State::port;
    } else if (ends_authority(c)) {
      --pointer_;
      // Other schemes may have an empty host, so for them the empty text goes on to parse_host.
      if (special_ && buffer_.empty()) return std::unexpected("missing host");
      if (Step s = take_host(); !s) return s;
      state_ = State::path_start;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(c));
    }
    return {};
  }

  Step take_host() {
    auto parsed = url_detail::parse_host(buffer_, special_);
    if (!parsed) return std::unexpected(parsed.error());
    host_ = std::move(*parsed);
    buffer_.clear();
    return {};
  }

  Step port(int c) {
    if (is_digit(c)) {
      buffer_.push_back(static_cast<char>(c));
      return {};
    }
    if (!ends_authority(c)) return std::unexpected("invalid port");
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char d : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        // Checked after each digit, so the value never exceeds 655359 and can't overflow, however
        // long the number is.
        if (value > 65535) return std::unexpected("port out of range");
      }
      if (default_port(scheme_) == value) {
        port_.reset();
      } else {
        port_ = static_cast<std::uint16_t>(value);
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return {};
  }

  Step file(int c) {
    host_ = "";
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::file_host;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  Step file_host(int c) {
    if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_.push_back(static_cast<char>(c));
      return {};
    }
    // The delimiter is left for the next state, which has to see it.
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x" names a drive, not a host: the buffer becomes the
      // path's first segment.
      state_ = State::path;
      return {};
    }
    if (buffer_.empty()) {
      host_ = "";
    } else {
      if (Step s = take_host(); !s) return s;
      if (host_ == "localhost") host_ = "";
    }
    state_ = State::path_start;
    return {};
  }

  Step path_start(int c) {
    if (special_) {
      state_ = State::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      query_ = "";
      state_ = State::query;
    } else if (c == '#') {
      fragment_ = "";
      state_ = State::fragment;
    } else if (c != eof) {
      state_ = State::path;
      if (c != '/') --pointer_;
    }
    return {};
  }

  Step path(int c) {
    if (c != eof && !is_slash(c) && c != '?' && c != '#') {
      url_detail::append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
      return {};
    }
    // A segment ends. ".." removes the one before it; "." and ".." at the end
    // of the path leave it ending in "/".
    const bool more_follow = is_slash(c);
    // Traced for "/a/..": "a" is pushed, then removed, and the empty segment added at the end
    // leaves "/". In "/a/../b" a slash follows the dots, so nothing is added and "b" comes next,
    // giving "/b".
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!more_follow) path_.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!more_follow) path_.emplace_back();
    } else {
      if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      path_.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      query_ = "";
      state_ = State::query;
    } else if (c == '#') {
      fragment_ = "";
      state_ = State::fragment;
    }
    return {};
  }

  // A file URL's drive letter is the root: ".." never climbs above it.
  void shorten_path() {
    if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) return;
    if (!path_.empty()) path_.pop_back();
  }

  Step opaque_path(int c) {
    if (c == '?') {
      query_ = "";
      state_ = State::query;
    } else if (c == '#') {
      fragment_ = "";
      state_ = State::fragment;
    } else if (c != eof) {
      url_detail::append_encoded(*opaque_path_, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return {};
  }

  Step query(int c) {
    // A further "?" is ordinary query text. The bytes are collected raw and encoded together once
    // the query ends.
    if (c != eof && c != '#') {
      buffer_.push_back(static_cast<char>(c));
      return {};
    }
    *query_ += url_detail::encode(buffer_, special_ ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (c == '#') {
      fragment_ = "";
      state_ = State::fragment;
    }
    return {};
  }

  Step fragment(int c) {
    // A further "#" ends nothing; the fragment runs to the end of the input.
    if (c != eof) url_detail::append_encoded(*fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
    return {};
  }

  std::expected<Url, std::string> finish() {
    Url url;
    url.scheme = std::move(scheme_);
    url.username = std::move(username_);
    url.password = std::move(password_);
    url.host = std::move(host_);
    url.port = port_;
    if (opaque_path_) {
      url.path = std::move(*opaque_path_);
    } else {
      // Each segment brings its own leading "/", so an empty last segment shows as a trailing
      // slash, and no segments give an empty path.
      for (const std::string& segment : path_) url.path += '/' + segment;
    }
    url.query = std::move(query_);
    url.fragment = std::move(fragment_);

    std::string& href = url.href;
    href = url.scheme + ':';
    if (url.host) {
      href += "//";
      if (!url.username.empty() || !url.password.empty()) {
        href += url.username;
        if (!url.password.empty()) href += ':' + url.password;
        href += '@';
      }
      href += *url.host;
      if (url.port) href += ':' + std::to_string(*url.port);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
      // Without "/." a path starting with "//" would read back as a host.
      href += "/.";
    }
    // The "/." goes into href alone; url.path stays without it.
    href += url.path;
    if (url.query) href += '?' + *url.query;
    if (url.fragment) href += '#' + *url.fragment;
    return url;
  }

  std::string input_;
  // Signed, because stepping back at the first character takes it to -1 until the loop advances
  // it.
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::scheme_start;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;

  std::string scheme_;
  bool special_ = false;
  std::string username_;
  std::string password_;
  // Unset and empty differ: only a set host, even an empty one, puts "//" into href.
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;  // set for a URL with an opaque path
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace qv::support
