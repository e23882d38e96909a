/*
 * Answers the shell's queries about windows, monitors, web views, the pointer and the theme by
 * reading GDK and GTK state, turning logical sizes into physical pixels with the scale of the
 * widget or monitor concerned. Screen positions, work areas, the primary monitor and the pointer
 * come through Xlib only when the display is X11; elsewhere they are left empty or fall back.
 * Windows are found by label through the shell, and an unknown label is an error, except in
 * `deliver`, which ignores it. Images are decoded by GDK's texture loaders and returned as
 * straight RGBA; menus are built by `build_page_menu` and shown as a popover or as the window's
 * menu bar.
 */
#include "gtk_areas.hpp"

#include <gdk/x11/gdkx.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "gtk_shell.hpp"
#include "page_menu.hpp"
#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "web_window.hpp"

// Xlib's macro would rename our own result type.
#undef Status

namespace platform::gtk {

namespace {

using detail::MonitorFacts;
using detail::PixelPoint;
using detail::PixelSize;

// Rounds half up by adding 0.5 and truncating: 100.3 logical at scale 2 gives 200.6 + 0.5 = 201.1,
// so 201. Truncation goes toward zero, so a negative value such as -0.7 at scale 1 becomes 0.
std::int64_t physical(double logical, double scale) { return static_cast<std::int64_t>(logical * scale + 0.5); }

// Every rectangle is scaled by the monitor's own factor, so monitors with different scales each
// report their own physical pixels.
MonitorFacts monitor_facts(GdkMonitor* monitor) {
  MonitorFacts facts;
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work = geometry;
  // Only an X11 monitor reports a work area; on other displays the work area stays equal to the
  // full geometry.
  if (GDK_IS_X11_MONITOR(monitor)) {
    gdk_x11_monitor_get_workarea(monitor, &work);
  }
  // The connector name is preferred; the model is the fallback, and with neither the name keeps
  // its default.
  if (const char* connector = gdk_monitor_get_connector(monitor); connector != nullptr) {
    facts.name = connector;
  } else if (const char* model = gdk_monitor_get_model(monitor); model != nullptr) {
    facts.name = model;
  }
  facts.position = {physical(geometry.x, scale), physical(geometry.y, scale)};
  facts.size = {physical(geometry.width, scale), physical(geometry.height, scale)};
  facts.work_position = {physical(work.x, scale), physical(work.y, scale)};
  facts.work_size = {physical(work.width, scale), physical(work.height, scale)};
  facts.scale_factor = scale;
  return facts;
}

// The surface's top-left on the screen, in physical pixels; X11 alone tells.
std::optional<PixelPoint> surface_origin(GdkSurface* surface) {
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return std::nullopt;
  }
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Window child = 0;
  int x = 0;
  int y = 0;
  // Maps the surface's own (0, 0) onto the root window; if the call fails, no position is known.
  if (!XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y,
                             &child)) {
    return std::nullopt;
  }
  return PixelPoint{x, y};
}

// Where `widget`'s top-left lies in its window's surface, in logical pixels.
std::pair<double, double> in_surface(GtkWindow* window, GtkWidget* widget) {
  double sx = 0;
  double sy = 0;
  // Adds the offset of the window widget within its surface, so the point is measured from the
  // surface's corner rather than from the widget's.
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  // When the point cannot be computed, the widget is taken to sit at the window's own origin.
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(window), &origin, &at)) {
    at = origin;
  }
  return {sx + at.x, sy + at.y};
}

// Inputs shorter than the signature never match, so the comparison never reads past the span.
bool has_prefix(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The caller must hold at least `at + 4` bytes; for example bytes 00 00 01 00 give 256.
std::uint32_t big_endian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

// `readlink` writes no terminator, so only the returned length is used. A failed read, or an
// executable at the root, yields "/"; "/opt/app/bin/app" yields "/opt/app/bin".
std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return "/";
  }
  std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : exe.substr(0, slash);
}

}  // namespace

std::vector<std::string> GtkAreas::window_labels() {
  std::vector<std::string> labels;
  for (WebWindow* window : shell_.windows_here()) {
    labels.push_back(window->label());
  }
  return labels;
}

// The inner size is the content widget's, and the outer size is the surface's; without a surface
// the outer size falls back to the inner one. Both positions stay empty unless the X11 origin of
// the surface is known.
Result<detail::WindowFacts> GtkAreas::window_facts(std::string_view label) {
  WebWindow* web_window = shell_.window_here(label);
  if (web_window == nullptr) {
    return fail("window not found");
  }
  GtkWindow* window = web_window->window();
  GtkWidget* widget = GTK_WIDGET(window);
  detail::WindowFacts facts;
  const double scale = gtk_widget_get_scale_factor(widget);
  facts.scale_factor = scale;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GtkWidget* content = web_window->content();
  facts.inner_size = {physical(gtk_widget_get_width(content), scale), physical(gtk_widget_get_height(content), scale)};
  facts.outer_size = surface != nullptr ? PixelSize{physical(gdk_surface_get_width(surface), scale),
                                                    physical(gdk_surface_get_height(surface), scale)}
                                        : facts.inner_size;
  facts.outer_position = surface_origin(surface);
  if (facts.outer_position) {
    auto [x, y] = in_surface(window, content);
    // Example: outer position (100, 50), content at logical (0, 37) in the surface, scale 2 gives
    // an inner position of (100, 50 + 74) = (100, 124).
    facts.inner_position =
        PixelPoint{facts.outer_position->x + physical(x, scale), facts.outer_position->y + physical(y, scale)};
  }
  facts.fullscreen = gtk_window_is_fullscreen(window);
  facts.maximized = gtk_window_is_maximized(window);
  // Minimized is read from the toplevel state and is false without a toplevel surface.
  facts.minimized = surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
                    (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  facts.focused = gtk_window_is_active(window);
  facts.decorated = gtk_window_get_decorated(window);
  facts.resizable = gtk_window_get_resizable(window);
  facts.closable = gtk_window_get_deletable(window);
  facts.visible = gtk_widget_get_visible(widget);
  facts.enabled = gtk_widget_get_sensitive(widget);
  const char* title = gtk_window_get_title(window);
  facts.title = title != nullptr ? title : "";
  if (surface != nullptr) {
    // The monitor stays unset when the window has no surface or GDK finds no monitor for it.
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface)) {
      facts.monitor = monitor_facts(monitor);
    }
  }
  return facts;
}

std::vector<detail::MonitorFacts> GtkAreas::monitors() {
  std::vector<MonitorFacts> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return out;
  }
  GListModel* list = gdk_display_get_monitors(display);
  // `g_list_model_get_item` returns a new reference, which is why each monitor is unreferenced
  // after its facts are copied.
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(monitor_facts(monitor));
    g_object_unref(monitor);
  }
  return out;
}

// Tries X11's primary monitor first; otherwise it takes the first monitor in the display's list,
// and returns none when there are no monitors.
std::optional<detail::MonitorFacts> GtkAreas::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    if (GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display)) {
      return monitor_facts(monitor);
    }
  }
  auto all = monitors();
  return all.empty() ? std::nullopt : std::optional(all.front());
}

std::optional<detail::PixelPoint> GtkAreas::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return std::nullopt;  // Wayland tells no window where the pointer is on the screen
  }
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  // Only the root-relative coordinates are used; the child-relative ones and the button mask are
  // discarded.
  if (!XQueryPointer(x_display, DefaultRootWindow(x_display), &root, &child, &root_x, &root_y, &x, &y, &mask)) {
    return std::nullopt;
  }
  return PixelPoint{root_x, root_y};
}

// Dark when the application asks for a dark theme or when the theme name, lowercased, ends in
// "-dark" or ":dark"; "Adwaita-Dark" matches.
bool GtkAreas::dark_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return false;
  }
  gboolean prefer_dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  const std::string name = ascii_lower(theme != nullptr ? theme : "");
  g_free(theme);
  return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
}

// Each view's position is its offset within the window's content widget, in physical pixels,
// falling back to (0, 0) when it cannot be computed.
std::vector<detail::WebViewFacts> GtkAreas::webviews() {
  std::vector<detail::WebViewFacts> out;
  for (WebWindow* window : shell_.windows_here()) {
    GtkWidget* view = GTK_WIDGET(window->view());
    const double scale = gtk_widget_get_scale_factor(view);
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at = origin;
    if (!gtk_widget_compute_point(view, window->content(), &origin, &at)) {
      at = origin;
    }
    // Each window has one web view, under the window's label.
    out.push_back({window->label(),
                   window->label(),
                   {physical(at.x, scale), physical(at.y, scale)},
                   {physical(gtk_widget_get_width(view), scale), physical(gtk_widget_get_height(view), scale)}});
  }
  return out;
}

// A window that cannot be resized is left as it is, and the call still succeeds.
Status GtkAreas::toggle_maximize(std::string_view label) {
  WebWindow* web_window = shell_.window_here(label);
  if (web_window == nullptr) {
    return fail(fill_braces("window `{}` not found", {label}));
  }
  GtkWindow* window = web_window->window();
  if (!gtk_window_get_resizable(window)) {
    return {};
  }
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return {};
}

// The web view label is looked up as a window label, since each window's single web view shares
// its name.
Status GtkAreas::toggle_devtools(std::string_view webview_label) {
  WebWindow* web_window = shell_.window_here(webview_label);
  if (web_window == nullptr) {
    return fail(fill_braces("web view `{}` not found", {webview_label}));
  }
  web_window->toggle_inspector();
  return {};
}

// Only PNG and JPEG signatures are accepted before any decoding begins.
Result<ImageData> GtkAreas::decode_image(std::span<const std::uint8_t> bytes) {
  const bool png = has_prefix(bytes, "\x89PNG\r\n\x1a\n");
  const bool jpeg = has_prefix(bytes, "\xff\xd8\xff");
  if (!png && !jpeg) {
    return fail("neither the PNG nor the JPEG signature");
  }
  // The header's size is checked before any pixel is decoded, so a small
  // file cannot make the loader allocate a huge image.
  if (png && bytes.size() >= 24 &&
      (big_endian32(bytes, 16) > MAX_IMAGE_SIDE || big_endian32(bytes, 20) > MAX_IMAGE_SIDE)) {
    return fail(fill_braces("the image is {} x {}, at most {} x {} is allowed",
                            {std::to_string(big_endian32(bytes, 16)), std::to_string(big_endian32(bytes, 20)),
                             std::to_string(MAX_IMAGE_SIDE), std::to_string(MAX_IMAGE_SIDE)}));
  }
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
  g_bytes_unref(data);
  if (texture == nullptr) {
    std::string text = error != nullptr ? error->message : "the loader failed";
    g_clear_error(&error);
    return fail(text);
  }
  ImageData image;
  image.width = static_cast<std::uint32_t>(gdk_texture_get_width(texture));
  image.height = static_cast<std::uint32_t>(gdk_texture_get_height(texture));
  // This second check also covers JPEG, whose size is not read from its header, and it rejects any
  // side of zero.
  if (image.width == 0 || image.height == 0 || image.width > MAX_IMAGE_SIDE || image.height > MAX_IMAGE_SIDE) {
    g_object_unref(texture);
    return fail(fill_braces("the image is {} x {}, at most {} x {} is allowed",
                            {std::to_string(image.width), std::to_string(image.height), std::to_string(MAX_IMAGE_SIDE),
                             std::to_string(MAX_IMAGE_SIDE)}));
  }
  // Downloaded in the default memory format (premultiplied BGRA in native
  // order, as cairo has it), then made straight RGBA.
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::vector<std::uint8_t> native(stride * image.height);
  gdk_texture_download(texture, native.data(), stride);
  g_object_unref(texture);
  image.rgba.resize(native.size());
  // Each pixel is read as a native 32-bit word with alpha in the top byte. Each colour is divided
  // by alpha with rounding and clamped to 255; for alpha 128 and channel 64, (16320 + 64) / 128 =
  // 128. Fully transparent pixels become 0 in every channel.
  for (std::size_t i = 0; i < native.size(); i += 4) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, &native[i], 4);
    const std::uint32_t a = pixel >> 24;
    auto straight = [a](std::uint32_t c) -> std::uint8_t {
      return a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    // Red is taken from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7, then
    // written in R, G, B, A order.
    image.rgba[i] = straight((pixel >> 16) & 0xff);
    image.rgba[i + 1] = straight((pixel >> 8) & 0xff);
    image.rgba[i + 2] = straight(pixel & 0xff);
    image.rgba[i + 3] = static_cast<std::uint8_t>(a);
  }
  return image;
}

// A given point is in web-view coordinates. Without one, the pointer's position in the surface is
// moved into the view by subtracting the view's offset; with no surface or pointer it stays at (0,
// 0) before that subtraction.
Status GtkAreas::popup_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                            std::optional<std::pair<double, double>> at, detail::MenuClick on_click) {
  WebWindow* web_window = shell_.window_here(label);
  if (web_window == nullptr) {
    return fail(fill_braces("window `{}` not found", {label}));
  }
  GtkWidget* view = GTK_WIDGET(web_window->view());
  double x = 0;
  double y = 0;
  if (at) {
    x = at->first;
    y = at->second;
  } else {
    // The pointer in the surface, then in the web view.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(web_window->window()));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    double px = 0;
    double py = 0;
    if (surface != nullptr && pointer != nullptr) {
      gdk_surface_get_device_position(surface, pointer, &px, &py, nullptr);
    }
    auto [vx, vy] = in_surface(web_window->window(), view);
    x = px - vx;
    y = py - vy;
  }
  PageMenuModel model = build_page_menu(*menu, on_click, MenuPlace::popup);
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.model.get()));
  // The action group is inserted under the page action prefix so that the model's items can
  // resolve their actions on this popover.
  gtk_widget_insert_action_group(popover, kPageActionPrefix, G_ACTION_GROUP(model.actions.get()));
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // The point is truncated to whole pixels and shown as a 1 x 1 rectangle for the popover to point
  // at.
  const GdkRectangle point{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &point);
  web_window->show_popover(popover);
  return {};
}

Status GtkAreas::set_window_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                                 detail::MenuClick on_click) {
  WebWindow* web_window = shell_.window_here(label);
  if (web_window == nullptr) {
    return fail(fill_braces("window `{}` not found", {label}));
  }
  // A null menu puts back the window's own menu bar instead of a page menu.
  if (!menu) {
    web_window->restore_menu_bar();
    return {};
  }
  web_window->set_page_menu_bar(build_page_menu(*menu, on_click, MenuPlace::menu_bar));
  return {};
}

void GtkAreas::deliver(std::string_view label, const std::string& script) {
  if (WebWindow* window = shell_.window_here(label)) {
    window->evaluate(script);
  }
}

// The XDG special folders may be unset and then give an error; the resource folder is the
// executable's own folder.
Result<std::string> GtkAreas::known_folder(detail::KnownFolder folder) {
  auto special = [](GUserDirectory which) -> Result<std::string> {
    const char* path = g_get_user_special_dir(which);
    if (path == nullptr) {
      return fail("not set up");
    }
    return std::string(path);
  };
  switch (folder) {
    case detail::KnownFolder::data_home:
      return std::string(g_get_user_data_dir());
    case detail::KnownFolder::config_home:
      return std::string(g_get_user_config_dir());
    case detail::KnownFolder::cache_home:
      return std::string(g_get_user_cache_dir());
    case detail::KnownFolder::resource:
      return executable_folder();
    case detail::KnownFolder::home:
      return std::string(g_get_home_dir());
    case detail::KnownFolder::desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case detail::KnownFolder::documents:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case detail::KnownFolder::downloads:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case detail::KnownFolder::pictures:
      return special(G_USER_DIRECTORY_PICTURES);
    case detail::KnownFolder::temp:
      return std::string(g_get_tmp_dir());
  }
  // Reached only for a value outside the listed enumerators.
  return fail("unknown folder");
}

// The APPIMAGE variable wins; otherwise any executable under /usr/, including /usr/local, counts
// as "deb", and anything else has no bundle type.
std::optional<std::string> GtkAreas::bundle_type() {
  if (g_getenv("APPIMAGE") != nullptr) {
    return "appimage";
  }
  if (executable_folder().starts_with("/usr/")) {
    return "deb";
  }
  return std::nullopt;
}

}  // namespace platform::gtk
