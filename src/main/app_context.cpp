#include "main/app_context.h"

#include "main/web_assets.h"
#include "quorvel/settings.h"
#include "shell/updater_plugin.h"

namespace qv::web {
extern const std::string_view default_icon_png;
}

namespace qv::app {

namespace {

// Script and style sources name only 'self', with no 'unsafe-inline', so inline code in a page
// needs a hash of its own to run. Images may also come from data: addresses.
std::vector<std::string> content_security_policy() {
  return {
      "default-src 'self'",
      "script-src 'self'",
      "connect-src " + std::string(ipc_endpoints),
      "img-src 'self' data:",
      "style-src 'self'",
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
  };
}

// Both entries grant the same permission but to different content: the first to local pages in the
// main and members windows, the second only to https pages of the official host in the official
// window. A new window needs its label in one of these lists to be covered.
std::vector<shell::Capability> capabilities() {
  return {
      {.identifier = "local-helper",
       .description = "",
       .local = true,
       .remote_urls = {},
       .windows = {std::string(main_window_label), std::string(members_window_label)},
       .webviews = {},
       .permissions = {"allow-helper"}},
      {.identifier = "official-session",
       .description = "",
       .local = false,
       .remote_urls = {"https://" + std::string(settings::official_host) + "/*"},
       .windows = {std::string(official_window_label)},
       .webviews = {},
       .permissions = {"allow-helper"}},
  };
}

// The permission identifiers here are what the capabilities name, so renaming one means changing
// both places. No default set is declared.
std::vector<shell::PermissionManifest> app_manifests() {
  return {{.key = std::string(shell::app_manifest_key),
           .permissions = {{.identifier = "allow-helper",
                            .description = "Allows the helper command.",
                            .allow = {"helper"},
                            .deny = {}},
                           {.identifier = "deny-helper",
                            .description = "Denies the helper command.",
                            .allow = {},
                            .deny = {"helper"}}},
           .default_set = std::nullopt}};
}

support::Json plugin_settings() {
  // In these nested braces a list of name and value pairs becomes a JSON object; the explicit
  // array call keeps the single endpoint a list. {{target}} and {{arch}} are literal text here and
  // stay in the address unfilled.
  support::Json updater = {
      {"endpoints", support::Json::array({"https://" + std::string(settings::download_host) +
                                          "/velstane/app-updates/v1/{{target}}-{{arch}}.json"})},
      {"pubkey", std::string(settings::app_update_pubkey)},
      {"requireSignedVersion", true},
      {"windows", {{"installMode", "passive"}}},
  };
  return {{shell::UpdaterPlugin::section, std::move(updater)}};
}

}  // namespace

EmbeddedAssetRecord embedded_asset_record() {
  // The tables are held as spans, not copies, so a record must not outlive the arrays it points
  // to.
  return {.assets = web::asset_table,
          .script_hashes = web::script_hash_table,
          .page_hashes = {{"/pages/popup.html", {}}, {"/pages/members.html", {}}}};
}

std::expected<shell::Context, std::string> build_app_context(const EmbeddedAssetRecord& record) {
  shell::Context context;
  context.identity = {.product_name = std::string(settings::product_name),
                      .version = std::string(settings::version),
                      .identifier = std::string(settings::identifier)};
  shell::WindowConfig main_window;
  main_window.label = std::string(main_window_label);
  main_window.url = "pages/popup.html";
  main_window.title = "quorvel | velstane";
  main_window.width = 540;
  main_window.height = 850;
  context.windows.push_back(std::move(main_window));

  context.security = {.csp = content_security_policy(), .capabilities = capabilities()};
  context.plugins = plugin_settings();
  context.assets = shell::AssetProvider(record.assets, record.script_hashes, record.page_hashes, context.security.csp);

  auto version = shell::parse_semantic_version(settings::version);
  if (!version) return std::unexpected("version " + std::string(settings::version) + ": " + version.error());
  context.package = {.name = std::string(settings::product_name),
                     .version = std::move(*version),
                     .authors = "",
                     .description = "",
                     .package_name = std::string(settings::package_name)};

  context.default_icon = {.width = 1024, .height = 1024, .png = web::default_icon_png};

  context.manifests = app_manifests();
  auto access = shell::resolve_access_list(context.security.capabilities, context.manifests);
  if (!access) return std::unexpected(access.error());
  context.access_list = std::move(*access);
  return context;
}

}  // namespace qv::app
