#include "window_icon.hpp"

#include <glib/gstdio.h>

#include <string>

#include "compat.hpp"
#include "gobject_ref.hpp"
#include "platform/private_files.hpp"

namespace platform::gtk {

IconFolder::~IconFolder() {
  if (!file_.empty()) {
    g_remove(file_.c_str());
  }
  if (!folder_.empty()) {
    // Innermost first; each removal fails harmlessly while something is left.
    std::string dir = apps_;
    while (dir.size() > folder_.size()) {
      g_rmdir(dir.c_str());
      dir = dir.substr(0, dir.rfind('/'));
    }
    g_rmdir(folder_.c_str());
  }
}

Status IconFolder::install(const DefaultWindowIcon& icon, const std::string& name) {
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return fail("the default window icon is not width x height RGBA pixels");
  }
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  auto texture =
      GRef<GdkTexture>::adopt(gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                     kStraightRgba, pixels, static_cast<gsize>(icon.width) * 4));
  g_bytes_unref(pixels);
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());

  GError* error = nullptr;
  // One folder per application under the user's runtime folder, rewritten at
  // each start, so that an instance that was killed leaves nothing that grows.
  // The folder itself must be ours and closed to others, never a link that
  // would send the icon, and the removal at the end, somewhere else.
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + name + ".icons";
  if (Status owned = make_private_folder(folder); !owned) {
    g_bytes_unref(png);
    return fail("no private icon folder: " + owned.error());
  }
  folder_ = folder;
  const std::string apps =
      folder_ + "/hicolor/" + std::to_string(icon.width) + "x" + std::to_string(icon.height) + "/apps";
  if (g_mkdir_with_parents(apps.c_str(), 0700) != 0) {
    g_bytes_unref(png);
    folder_.clear();
    return fail("could not make the icon folder " + apps);
  }
  apps_ = apps;
  file_ = apps_ + "/" + name + ".png";
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  const gboolean written = g_file_set_contents(file_.c_str(), data, static_cast<gssize>(size), &error);
  g_bytes_unref(png);
  if (!written) {
    std::string text = error->message;
    g_error_free(error);
    file_.clear();
    return fail("could not write the window icon: " + text);
  }
  // The fallback theme's folders are looked up in every search-path folder.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return fail("no display for the window icon");
  }
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), folder_.c_str());
  gtk_window_set_default_icon_name(name.c_str());
  return {};
}

}  // namespace platform::gtk
