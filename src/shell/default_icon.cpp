// GTK 4 windows take their icon by name from the icon theme, never as an image.
// So the context's image goes into a folder of the user's runtime directory that
// the theme is told to search, as the icon named after the application.
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "shell/app_core.h"

namespace qv::shell {

namespace {

bool holds(const std::filesystem::path& file, std::string_view bytes) {
  CharsPtr contents;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), contents.out(), &length, nullptr)) return false;
  return std::string_view(contents.get(), length) == bytes;
}

}  // namespace

void install_default_icon(const AppCore& core) {
  const Icon& icon = core.context.default_icon;
  if (icon.png.empty()) return;
  const std::string& name = core.context.identity.identifier;
  const std::filesystem::path root = std::filesystem::path(g_get_user_runtime_dir()) / name / "icons";
  // The icon theme knows only the sizes of its own folders: 512 is its largest,
  // and it scales the image to whatever size a window asks for.
  const std::filesystem::path folder = root / "hicolor" / "512x512" / "apps";
  const std::filesystem::path file = folder / (name + ".png");
  // Written only when it differs, and whole (a temporary file renamed), so a
  // copy starting at the same moment never reads half an image.
  if (!holds(file, icon.png)) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
    if (!g_file_set_contents_full(file.c_str(), icon.png.data(), static_cast<gssize>(icon.png.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr)) {
      return;
    }
  }
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()), root.c_str());
  gtk_window_set_default_icon_name(name.c_str());
}

}  // namespace qv::shell
