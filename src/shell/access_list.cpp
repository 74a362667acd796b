/*
 * Flattens capabilities into allow and deny rules, then answers page calls from those rules alone.
 * Resolving pairs each context of a capability with each command of its permissions, so a check
 * needs no manifest: it parses the page URL and looks for a rule whose command, window label and
 * context all fit. A bad pattern or an unknown permission fails the whole resolution, so no
 * partial list is ever returned.
 */
#include "shell/access_list.h"

#include <algorithm>
#include <charconv>

#include "quorvel/settings.h"

namespace qv::shell {

namespace {

// "*" stands for any text, every other character for itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // The text before the first star must be a prefix; the rest of the pattern is then tried against
  // each tail of the text. "/a*c" on "/abc" leaves "c" against "bc", which fits after skipping one
  // character. A star also crosses "/".
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  pattern.remove_prefix(star + 1);
  text.remove_prefix(star);
  for (std::size_t skip = 0; skip <= text.size(); ++skip) {
    if (glob_matches(pattern, text.substr(skip))) return true;
  }
  return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return std::nullopt;
}

bool context_fits(const CallContext& context, const std::optional<support::Url>& url) {
  // A page URL that did not parse fits no context, so no allow rule matches and the call is
  // refused.
  if (!url) return false;
  if (context.local) return is_local_page_url(*url);
  return context.remote && context.remote->matches(*url);
}

bool rule_fits(const AccessRule& rule, std::string_view command, std::string_view label,
               const std::optional<support::Url>& url) {
  return rule.command == command && std::ranges::find(rule.windows, label) != rule.windows.end() &&
         context_fits(rule.context, url);
}

// Splits at the first colon: "a:b" looks for "b" in manifests with the key "a", and a bare name
// looks in the application's own. The result points into `manifests` and is valid only as long as
// that vector is unchanged.
const Permission* find_permission(const std::vector<PermissionManifest>& manifests, std::string_view name) {
  std::string_view key = app_manifest_key;
  const auto colon = name.find(':');
  if (colon != std::string_view::npos) {
    key = name.substr(0, colon);
    name = name.substr(colon + 1);
  }
  for (const auto& manifest : manifests) {
    if (manifest.key != key) continue;
    for (const auto& permission : manifest.permissions) {
      if (permission.identifier == name) return &permission;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::unexpected("URL pattern without a scheme: " + std::string(text));
  UrlPattern pattern;
  pattern.scheme = std::string(text.substr(0, sep));
  auto rest = text.substr(sep + 3);
  const auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  pattern.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    std::uint16_t port = 0;
    const auto digits = authority.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "80x", "70000" and an empty port are all refused.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::unexpected("bad port in URL pattern: " + std::string(text));
    }
    if (port != default_port(pattern.scheme)) pattern.port = port;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::unexpected("URL pattern without a host: " + std::string(text));
  pattern.host = std::string(authority);
  return pattern;
}

// Only the path is a glob; a star in the host is compared as a plain character.
bool UrlPattern::matches(const support::Url& url) const {
  return url.scheme == scheme && url.host && *url.host == host && url.port == port && glob_matches(path, url.path);
}

bool AccessList::allows(std::string_view command, std::string_view label, std::string_view page_url) const {
  std::optional<support::Url> url;
  if (auto parsed = support::parse_url(page_url)) url = std::move(*parsed);
  const auto fits = [&](const AccessRule& rule) { return rule_fits(rule, command, label, url); };
  if (std::ranges::any_of(denied, fits)) return false;
  return std::ranges::any_of(allowed, fits);
}

std::expected<AccessList, std::string> resolve_access_list(const std::vector<Capability>& capabilities,
                                                           const std::vector<PermissionManifest>& manifests) {
  AccessList list;
  for (const auto& capability : capabilities) {
    std::vector<CallContext> contexts;
    // A capability that is not local and has no remote URLs gets no contexts and so adds no rules,
    // though its permission names are still checked.
    if (capability.local) contexts.push_back({.local = true, .remote = std::nullopt});
    for (const auto& text : capability.remote_urls) {
      auto pattern = UrlPattern::parse(text);
      if (!pattern) return std::unexpected("capability " + capability.identifier + ": " + pattern.error());
      contexts.push_back({.local = false, .remote = std::move(*pattern)});
    }
    for (const auto& name : capability.permissions) {
      const Permission* permission = find_permission(manifests, name);
      if (!permission) return std::unexpected("capability " + capability.identifier + ": unknown permission " + name);
      for (const auto& context : contexts) {
        // One rule per command and context: a local capability with one remote URL and a
        // permission allowing two commands adds four rules.
        for (const auto& command : permission->allow) list.allowed.push_back({command, context, capability.windows});
        for (const auto& command : permission->deny) list.denied.push_back({command, context, capability.windows});
      }
    }
  }
  return list;
}

bool is_local_page_url(const support::Url& url) {
  return url.scheme == settings::local_scheme && url.host && *url.host == "localhost";
}

}  // namespace qv::shell
