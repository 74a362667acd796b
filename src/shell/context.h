#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_list.h"
#include "shell/assets.h"
#include "shell/semver.h"
#include "support/json.h"

namespace qv::shell {

struct Identity {
  std::string product_name;
  std::string version;  // the text, as every answer and the updater show it
  std::string identifier;
};

// A window that the shell creates when the event loop is ready. The fields
// after the size are the shell's defaults; the shell has no way to change the
// ones marked "always" and refuses a context that asks for another value.
struct WindowConfig {
  std::string label;
  std::string url;  // a path among the assets (no leading "/"), or an absolute URL
  std::string title;
  int width = 800;
  int height = 600;
  bool create = true;
  bool resizable = true;
  bool maximizable = true;   // always
  bool minimizable = true;   // always
  bool closable = true;      // always
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool center = false;       // always: the system places windows
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;  // always
  bool always_on_top = false;     // always
  bool always_on_bottom = false;  // always
  bool skip_taskbar = false;      // always
};

struct SecurityConfig {
  std::vector<std::string> csp;  // directives, in order
  std::vector<Capability> capabilities;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The application's icon: a PNG image of width × height pixels; empty when the
// build has none. The shell gives it to every window that sets no icon of its own.
struct Icon {
  int width = 0;
  int height = 0;
  std::string_view png;
};

// Everything the shell is told about the application, once, at start-up.
struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  support::Json plugins = support::Json::object();  // each plug-in's section under its name
  AssetProvider assets;
  PackageInfo package;
  Icon default_icon;
  std::vector<PermissionManifest> manifests;
  AccessList access_list;
};

}  // namespace qv::shell
