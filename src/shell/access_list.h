#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.h"

namespace qv::shell {

// A permission of a manifest: the commands it allows or denies.
struct Permission {
  std::string identifier;
  std::string description;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// The permissions of one command group. The application's own manifest has
// the key `app_manifest_key`; a capability names its permissions bare, and
// those of another manifest as "<key>:<permission>".
struct PermissionManifest {
  std::string key;
  std::vector<Permission> permissions;
  std::optional<std::vector<std::string>> default_set;
};

inline constexpr std::string_view app_manifest_key = "__app-acl__";

// Which windows may use which permissions, and from which pages.
struct Capability {
  std::string identifier;
  std::string description;
  bool local = true;                     // pages the shell serves from its assets
  std::vector<std::string> remote_urls;  // URL patterns such as "https://host/*"
  std::vector<std::string> windows;      // window labels, matched exactly
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

// "scheme://host[:port]/path" where the path may hold "*" for any text.
struct UrlPattern {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // none for the scheme's default
  std::string path;

  static std::expected<UrlPattern, std::string> parse(std::string_view text);
  bool matches(const support::Url& url) const;
};

// The page a call comes from: the shell's own pages, or pages matching a pattern.
struct CallContext {
  bool local = false;
  std::optional<UrlPattern> remote;
};

struct AccessRule {
  std::string command;
  CallContext context;
  std::vector<std::string> windows;
};

// The resolved list the shell checks every page call against.
struct AccessList {
  std::vector<AccessRule> allowed;
  std::vector<AccessRule> denied;

  // Whether `command` may be called from the window `label` while it shows
  // `page_url`. Nothing is allowed that no rule names; a denial wins.
  bool allows(std::string_view command, std::string_view label, std::string_view page_url) const;
};

// Turns the capabilities into the access list. Fails on a permission no
// manifest holds, or a URL pattern that does not parse.
std::expected<AccessList, std::string> resolve_access_list(const std::vector<Capability>& capabilities,
                                                           const std::vector<PermissionManifest>& manifests);

// The shell's own pages: the local-page scheme on the host "localhost".
bool is_local_page_url(const support::Url& url);

}  // namespace qv::shell
