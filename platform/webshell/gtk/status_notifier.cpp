// The status-bar icon as a StatusNotifierItem and its menu over dbusmenu.
#include "status_notifier.hpp"

#include <gio/gio.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gobject_ref.hpp"

namespace platform::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The watcher's bus name is also passed as the interface name of the RegisterStatusNotifierItem
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// "/" is the path hosts read as "this item has no menu".
constexpr const char* kNoMenu = "/";

// Parsed in the constructor and exported from interfaces[0], so this interface must stay the first
// in the node. Each property declared here is answered by item_property; one it does not know
// would fail with an unknown-property error.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Exported at the menu path; every method declared here is dispatched by on_menu_call and the
// properties by on_menu_property.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

using detail::TrayMenuEntry;
using detail::TrayMenuKind;

// Hosts want ARGB32 in network byte order: alpha, red, green, blue.
GVariant* pixmap_variant(const std::optional<detail::TrayPixels>& pixels) {
  // An empty list is a valid answer, meaning no pixmap, and is what callers get for a missing or
  // malformed image.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // The size check guarantees whole pixels, since the loop reads up to rgba[i + 3]. A 2×1 image
  // must hold exactly 8 bytes; any other length yields the empty list.
  if (pixels && pixels->width > 0 && pixels->height > 0 &&
      pixels->rgba.size() == std::size_t{pixels->width} * pixels->height * 4) {
    std::vector<std::uint8_t> argb(pixels->rgba.size());
    // Rotates each pixel's bytes: R, G, B, A = 10, 20, 30, 255 become 255, 10, 20, 30.
    for (std::size_t i = 0; i < argb.size(); i += 4) {
      argb[i] = pixels->rgba[i + 3];
      argb[i + 1] = pixels->rgba[i];
      argb[i + 2] = pixels->rgba[i + 1];
      argb[i + 3] = pixels->rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(pixels->width), static_cast<gint32>(pixels->height),
                          bytes);
  }
  return g_variant_builder_end(&list);
}

// "CmdOrCtrl+Shift+Q" as dbusmenu's list of key chords: [["Control", "Shift", "Q"]].
GVariant* shortcut_variant(std::string_view accelerator) {
  GVariantBuilder chord;
  g_variant_builder_init(&chord, G_VARIANT_TYPE("as"));
  // Splits on "+". For "CmdOrCtrl+Shift+Q", the parts "CmdOrCtrl", "Shift" and "Q" give
  // ["Control", "Shift", "Q"]. For "Ctrl++", the second "+" sits at the end, so it becomes the
  // key: ["Control", "+"].
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    // A trailing "+" names the plus key itself ("Ctrl++").
    if (plus == start && plus + 1 == accelerator.size()) {
      plus = std::string_view::npos;
    }
    std::string_view part = accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start);
    std::string key(part);
    // Modifier names match without regard to case and are rewritten to dbusmenu's spelling. Any
    // other key passes through as written.
    for (std::string_view control : {"CmdOrCtrl", "CommandOrControl", "Ctrl", "Control", "Cmd", "Command"}) {
      if (g_ascii_strcasecmp(key.c_str(), std::string(control).c_str()) == 0) {
        key = "Control";
      }
    }
    if (g_ascii_strcasecmp(key.c_str(), "Option") == 0 || g_ascii_strcasecmp(key.c_str(), "Alt") == 0) {
      key = "Alt";
    } else if (g_ascii_strcasecmp(key.c_str(), "Meta") == 0 || g_ascii_strcasecmp(key.c_str(), "Super") == 0) {
      key = "Super";
    } else if (g_ascii_strcasecmp(key.c_str(), "Shift") == 0) {
      key = "Shift";
    }
    // Empty parts, as after a trailing "Ctrl+", are dropped rather than sent as empty keys.
    if (!key.empty()) {
      g_variant_builder_add(&chord, "s", key.c_str());
    }
    if (plus == std::string_view::npos) {
      break;
    }
    start = plus + 1;
  }
  GVariantBuilder chords;
  g_variant_builder_init(&chords, G_VARIANT_TYPE("aas"));
  // Exactly one chord is produced; dbusmenu's outer list allows key sequences, which are not built
  // here.
  g_variant_builder_add_value(&chords, g_variant_builder_end(&chord));
  return g_variant_builder_end(&chords);
}

bool wanted(GVariant* names, const char* name) {
  // A null or empty name list means the host wants every property.
  if (names == nullptr || g_variant_n_children(names) == 0) {
    return true;
  }
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* asked = nullptr;
    g_variant_get_child(names, i, "&s", &asked);
    if (std::string_view(asked) == name) {
      return true;
    }
  }
  return false;
}

// The dbusmenu properties of one entry (or of the root, when `entry` is null).
GVariant* entry_properties(const TrayMenuEntry* entry, GVariant* names) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // A value that is not wanted is sunk and released, because its floating reference would
  // otherwise never be consumed.
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&props, "{sv}", name, value);
    } else {
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // The root has no label; it only declares that it holds a submenu.
  if (entry == nullptr) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  // Separators carry only their type, never a label, enabled or toggle state.
  if (entry->kind == TrayMenuKind::separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  add("label", g_variant_new_string(entry->text.c_str()));
  add("enabled", g_variant_new_boolean(entry->enabled));
  add("visible", g_variant_new_boolean(TRUE));
  if (entry->kind == TrayMenuKind::check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    // dbusmenu takes 1 for checked and 0 for unchecked.
    add("toggle-state", g_variant_new_int32(entry->checked ? 1 : 0));
  }
  if (entry->kind == TrayMenuKind::submenu) {
    add("children-display", g_variant_new_string("submenu"));
  }
  if (!entry->accelerator.empty()) {
    add("shortcut", shortcut_variant(entry->accelerator));
  }
  return g_variant_builder_end(&props);
}

// Depth-first search in entry order, so with duplicate ids the first one met wins. Callers treat a
// miss on id 0 as the root.
const TrayMenuEntry* find_entry(const std::vector<TrayMenuEntry>& entries, std::int32_t id) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.id == id) {
      return &entry;
    }
    if (const TrayMenuEntry* inside = find_entry(entry.children, id)) {
      return inside;
    }
  }
  return nullptr;
}

// (ia{sv}av) for one node and, down to `depth` levels (-1: all), its children.
GVariant* layout_variant(std::int32_t id, const TrayMenuEntry* entry, const std::vector<TrayMenuEntry>& children,
                         int depth, GVariant* names) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  // Depth counts down per level: 0 stops at this node, 1 adds its children without grandchildren.
  // -1 goes to -2, -3 and so on, never reaching 0, so the whole tree is included.
  if (depth != 0) {
    for (const TrayMenuEntry& child : children) {
      g_variant_builder_add(&kids, "v", layout_variant(child.id, &child, child.children, depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}@av)", id, entry_properties(entry, names), g_variant_builder_end(&kids));
}

}  // namespace

struct StatusNotifier::Impl {
  // The icon's number from the factory, from which both object paths are built.
  std::uint64_t serial = 0;
  detail::TrayIconState state;
  detail::TrayIconCallbacks callbacks;
  std::string item_path;
  std::string menu_path;
  // Bumped by layout_updated, sent with LayoutUpdated and returned by GetLayout, so a host can
  // tell whether its copy is stale.
  std::uint32_t revision = 1;
  // The entries as a host last read them, to tell whether they changed since.
  std::vector<TrayMenuEntry> served;
  // True only while the last registration call to the watcher succeeded; cleared when the watcher
  // leaves the bus.
  bool registered = false;

  // Cancelled in the destructor, which aborts a pending bus lookup or registration call; their
  // callbacks then find the weak pointer expired.
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  GRef<GDBusConnection> bus;
  // Owned parse results of the two XML descriptions, released in the destructor.
  GDBusNodeInfo* item_info = nullptr;
  GDBusNodeInfo* menu_info = nullptr;
  // Registration and watch ids. A value of 0 means never registered, so the destructor skips them.
  guint item_object = 0;
  guint menu_object = 0;
  guint watch = 0;

  // Unregistering the objects stops the bus from calling the vtables with `this` after the Impl is
  // gone.
  ~Impl() {
    g_cancellable_cancel(cancellable.get());
    if (watch != 0) {
      g_bus_unwatch_name(watch);
    }
    if (bus && item_object != 0) {
      g_dbus_connection_unregister_object(bus.get(), item_object);
    }
    if (bus && menu_object != 0) {
      g_dbus_connection_unregister_object(bus.get(), menu_object);
    }
    if (item_info != nullptr) {
      g_dbus_node_info_unref(item_info);
    }
    if (menu_info != nullptr) {
      g_dbus_node_info_unref(menu_info);
    }
  }

  [[nodiscard]] std::vector<TrayMenuEntry> entries() const {
    // Without a menu, or without a callback to supply one, every menu request sees an empty root.
    if (!state.has_menu || !callbacks.menu_entries) {
      return {};
    }
    return callbacks.menu_entries();
  }

  [[nodiscard]] const char* status_text() const { return state.visible ? "Active" : "Passive"; }
  [[nodiscard]] bool item_is_menu() const { return state.has_menu && state.menu_on_left_click; }

  // Returns null for a name it does not know; on_item_property turns that into an unknown-property
  // error. Every icon name is empty, so hosts use the pixmap.
  GVariant* item_property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(state.id.c_str());
    if (name == "Title") return g_variant_new_string(state.title.c_str());
    if (name == "Status") return g_variant_new_string(status_text());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmap_variant(state.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_variant(std::nullopt);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(std::nullopt), state.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(item_is_menu());
    // Without a menu, the item points hosts at "/", which they read as no menu.
    if (name == "Menu") return g_variant_new_object_path(state.has_menu ? menu_path.c_str() : kNoMenu);
    return nullptr;
  }

  void emit(const char* path, const char* interface, const char* signal, GVariant* args) const {
    // With no bus yet, the arguments are sunk and released so the floating variant does not leak.
    if (!bus) {
      if (args != nullptr) {
        g_variant_unref(g_variant_ref_sink(args));
      }
      return;
    }
    g_dbus_connection_emit_signal(bus.get(), nullptr, path, interface, signal, args, nullptr);
  }

  // Values are read afresh from the current state, so callers must have stored the new state
  // first.
  void properties_changed(const std::vector<const char*>& names) const {
    if (names.empty()) {
      return;
    }
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char* name : names) {
      g_variant_builder_add(&changed, "{sv}", name, item_property(name));
    }
    emit(item_path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", kItemInterface, &changed, nullptr));
  }

  // Parent 0 tells hosts the whole menu from the root may have changed.
  void layout_updated() {
    ++revision;
    emit(menu_path.c_str(), kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  }

  void apply(const detail::TrayIconState& next) {
    // The state is swapped in before any signal goes out, so status_text and item_property report
    // the new values. When only visibility flips, the host gets NewStatus with "Active" or
    // "Passive", then one PropertiesChanged listing Status.
    const detail::TrayIconState before = std::exchange(state, next);
    std::vector<const char*> changed;
    if (before.title != state.title) {
      emit(item_path.c_str(), kItemInterface, "NewTitle", nullptr);
      changed.push_back("Title");
    }
    if (before.icon != state.icon) {
      emit(item_path.c_str(), kItemInterface, "NewIcon", nullptr);
      changed.push_back("IconPixmap");
    }
    if (before.tooltip != state.tooltip) {
      emit(item_path.c_str(), kItemInterface, "NewToolTip", nullptr);
      changed.push_back("ToolTip");
    }
    if (before.visible != state.visible) {
      emit(item_path.c_str(), kItemInterface, "NewStatus", g_variant_new("(s)", status_text()));
      changed.push_back("Status");
    }
    // A change of menu_on_left_click alone updates ItemIsMenu and Menu but does not bump the
    // layout revision.
    if (before.has_menu != state.has_menu || before.menu_on_left_click != state.menu_on_left_click) {
      changed.push_back("ItemIsMenu");
      changed.push_back("Menu");
    }
    properties_changed(changed);
    if (before.has_menu != state.has_menu) {
      layout_updated();
    }
  }

  void register_with_watcher() {
    if (!bus) {
      return;
    }
    // The callback gets a heap-held weak pointer and frees it itself, so a reply arriving after
    // the Impl is destroyed touches nothing.
    auto* self = new std::weak_ptr<Impl>(weak_self);
    g_dbus_connection_call(
        bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item_path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<Impl>> self(static_cast<std::weak_ptr<Impl>*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            g_variant_unref(reply);
          }
          if (auto impl = self->lock()) {
            // Any error, including cancellation, leaves the icon unregistered.
            impl->registered = error == nullptr;
          }
          if (error != nullptr) {
            // No watcher after all, or it refused: the icon waits for the next one.
            g_error_free(error);
          }
        },
        self);
  }

  void connected(GDBusConnection* connection) {
    // Shares the connection, since the g_bus_get callback releases its own reference afterwards.
    bus = GRef<GDBusConnection>::share(connection);
    static const GDBusInterfaceVTable item_vtable{&Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&Impl::on_menu_call, &Impl::on_menu_property, nullptr, {}};
    // Both objects take the raw `this` as user data; this relies on the destructor unregistering
    // them.
    item_object = g_dbus_connection_register_object(bus.get(), item_path.c_str(), item_info->interfaces[0],
                                                    &item_vtable, this, nullptr, nullptr);
    menu_object = g_dbus_connection_register_object(bus.get(), menu_path.c_str(), menu_info->interfaces[0],
                                                    &menu_vtable, this, nullptr, nullptr);
    // The appeared handler registers the item again each time a watcher takes the name, so the
    // icon reappears after the watcher restarts. The vanished handler only clears the flag.
    watch = g_bus_watch_name_on_connection(
        bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          static_cast<Impl*>(data)->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->registered = false; }, this,
        nullptr);
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string_view name(method);
    // The host's call is answered before the page's callback runs. ContextMenu maps to the context
    // click kind, and the coordinates are passed through as given.
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
      detail::TrayClick click;
      click.kind = name == "Activate"            ? detail::TrayClickKind::primary
                   : name == "SecondaryActivate" ? detail::TrayClickKind::secondary
                                                 : detail::TrayClickKind::context;
      g_variant_get(parameters, "(ii)", &click.x, &click.y);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (impl->callbacks.clicked) {
        impl->callbacks.clicked(click);
      }
      return;
    }
    // Scrolling over the icon means nothing to this shell.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->item_property(property);
    if (value == nullptr) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    }
    return value;
  }

  // Fixed answers that do not depend on the menu; dbusmenu version 3 and left-to-right text.
  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
    std::string_view name(property);
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // A "clicked" event on an enabled entry reaches the page; the rest (hovered,
  // opened, closed) does not matter here. False when no such entry exists.
  bool menu_event(const std::vector<TrayMenuEntry>& entries, std::int32_t id, std::string_view event) const {
    // Returns false only for an unknown nonzero id. Id 0 is the root, which accepts events but has
    // no click to deliver.
    const TrayMenuEntry* entry = find_entry(entries, id);
    if (entry == nullptr) {
      return id == 0;
    }
    if (event == "clicked" && entry->enabled && entry->kind != TrayMenuKind::separator &&
        entry->kind != TrayMenuKind::submenu && callbacks.menu_clicked) {
      callbacks.menu_clicked(id);
    }
    return true;
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string_view name(method);
    // The entries are fetched once per call, so every lookup within one request sees the same
    // menu.
    const std::vector<TrayMenuEntry> entries = impl->entries();
    if (name == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      GVariant* layout = nullptr;
      // Parent 0 is the root. For example, GetLayout(0, -1, []) returns the whole tree with every
      // property.
      if (parent == 0) {
        layout = layout_variant(0, nullptr, entries, depth, names);
      } else if (const TrayMenuEntry* entry = find_entry(entries, parent)) {
        layout = layout_variant(parent, entry, entry->children, depth, names);
      }
      g_variant_unref(names);
      // Recorded so AboutToShow can later compare the page's current menu with what the host last
      // read.
      impl->served = entries;
      if (layout == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d",
                                              parent);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", impl->revision, layout));
      return;
    }
    if (name == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      auto add = [&](std::int32_t id) {
        const TrayMenuEntry* entry = find_entry(entries, id);
        // Unknown ids are silently left out of the answer rather than failing the whole request.
        if (entry != nullptr || id == 0) {
          g_variant_builder_add(&out, "(i@a{sv})", id, entry_properties(entry, names));
        }
      };
      gsize count = 0;
      const auto* wanted_ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      for (gsize i = 0; i < count; ++i) {
        add(wanted_ids[i]);
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
      return;
    }
    if (name == "GetProperty") {
      gint32 id = 0;
      const char* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      const TrayMenuEntry* entry = find_entry(entries, id);
      // Builds every property of the entry, then picks one. The sink gives this code ownership of
      // the dictionary so it can release it. A property the entry lacks, such as toggle-state on a
      // plain entry, ends in the error below.
      GVariant* props = entry != nullptr || id == 0 ? g_variant_ref_sink(entry_properties(entry, nullptr)) : nullptr;
      GVariant* value = props != nullptr ? g_variant_lookup_value(props, property, nullptr) : nullptr;
      if (props != nullptr) {
        g_variant_unref(props);
      }
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on menu entry %d", property, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
      return;
    }
    if (name == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      // Answered first: the page's handler may change the menu.
      const std::string event_text(event);
      if (find_entry(entries, id) == nullptr && id != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d",
                                              id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      impl->menu_event(entries, id, event_text);
      return;
    }
    if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      std::vector<std::pair<std::int32_t, std::string>> found;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* event = nullptr;
      // Unknown ids go to the error list; the others are kept in order and dispatched only after
      // the reply, as with Event.
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (find_entry(entries, id) == nullptr && id != 0) {
          g_variant_builder_add(&errors, "i", id);
        } else {
          found.emplace_back(id, event);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (const auto& [entry_id, event_text] : found) {
        impl->menu_event(entries, entry_id, event_text);
      }
      return;
    }
    if (name == "AboutToShow") {
      // The page may have changed the menu since the host read it.
      const bool changed = entries != impl->served;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
      if (changed) {
        impl->layout_updated();
      }
      return;
    }
    if (name == "AboutToShowGroup") {
      // Always reports that no update is needed and that no id is in error.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      return;
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }

  // Set by the constructor so register_with_watcher can hand weak pointers to its callbacks.
  std::weak_ptr<Impl> weak_self;
};

StatusNotifier::StatusNotifier(std::uint64_t serial, const detail::TrayIconState& state,
                               detail::TrayIconCallbacks callbacks)
    : impl_(std::make_shared<Impl>()) {
  impl_->weak_self = impl_;
  impl_->serial = serial;
  impl_->state = state;
  impl_->callbacks = std::move(callbacks);
  // Serial 3 gives "/StatusNotifierItem/3" and "/StatusNotifierItem/3/menu", so icons from one
  // factory never share a path.
  impl_->item_path = "/StatusNotifierItem/" + std::to_string(serial);
  impl_->menu_path = impl_->item_path + "/menu";
  impl_->item_info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  impl_->menu_info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  auto* self = new std::weak_ptr<Impl>(impl_);
  // Without a session bus the icon keeps its state and is shown nowhere.
  g_bus_get(
      G_BUS_TYPE_SESSION, impl_->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        // If the notifier was destroyed or the lookup failed, the callback only frees its weak
        // pointer.
        std::unique_ptr<std::weak_ptr<Impl>> self(static_cast<std::weak_ptr<Impl>*>(data));
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &error);
        if (error != nullptr) {
          g_error_free(error);
        }
        if (connection == nullptr) {
          return;
        }
        if (auto impl = self->lock()) {
          impl->connected(connection);
        }
        g_object_unref(connection);
      },
      self);
}

StatusNotifier::~StatusNotifier() = default;

void StatusNotifier::update(const detail::TrayIconState& state) { impl_->apply(state); }

void StatusNotifier::menu_changed() { impl_->layout_updated(); }

const std::string& StatusNotifier::item_path() const { return impl_->item_path; }
const std::string& StatusNotifier::menu_path() const { return impl_->menu_path; }
bool StatusNotifier::registered() const { return impl_->registered; }

detail::TrayIconFactory status_notifier_factory() {
  // The counter is shared by every icon this factory makes. It is incremented before use, so the
  // first icon gets serial 1.
  auto serial = std::make_shared<std::atomic<std::uint64_t>>(0);
  return [serial](const detail::TrayIconState& state, detail::TrayIconCallbacks callbacks) {
    return std::unique_ptr<detail::TrayIconHost>(
        std::make_unique<StatusNotifier>(++*serial, state, std::move(callbacks)));
  };
}

}  // namespace platform::gtk
