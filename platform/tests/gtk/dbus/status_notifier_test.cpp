// The status-bar icon on a private session bus, as a status-bar host sees it
// through a watcher stand-in: registration (also when the watcher comes
// later or comes back), the item's properties and signals, the menu's layout
// over dbusmenu, and clicks on the icon and its menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtk/status_notifier.hpp"
#include "support/watcher_stand_in.hpp"

namespace {

using platform::detail::TrayClick;
using platform::detail::TrayClickKind;
using platform::detail::TrayIconCallbacks;
using platform::detail::TrayIconState;
using platform::detail::TrayMenuEntry;
using platform::detail::TrayMenuKind;
using platform::gtk::StatusNotifier;

// The variant's type and text form ("u 3"), and the variant dropped.
std::string text_of(GVariant* value) {
  if (value == nullptr) {
    return "<none>";
  }
  // With FALSE the printed form carries no type annotations, so the type string is put in front by
  // hand: a uint32 of 3 comes out as "u 3".
  gchar* text = g_variant_print(value, FALSE);
  std::string out = std::string(g_variant_get_type_string(value)) + " " + text;
  g_free(text);
  // Takes ownership: every caller hands in a fresh reply, which is released here after printing,
  // so no test releases it itself.
  g_variant_unref(value);
  return out;
}

class StatusNotifierTest : public ::testing::Test {
 protected:
  // Started once per suite; whether it runs is checked in SetUp, so a bus that failed to start
  // fails each test instead of the suite setup.
  static void SetUpTestSuite() { bus_ = new gtk_test::PrivateSessionBus(); }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(bus_->running()) << "dbus-daemon did not start";
    watcher_ = std::make_unique<gtk_test::WatcherStandIn>(bus_->address());
    // Held for the test: the process's session connection is shared only
    // while someone holds it, so the icons get this same one.
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session_, nullptr);
    // The icons' objects live on this connection, so every property read and method call below is
    // addressed to this unique name.
    unique_name_ = g_dbus_connection_get_unique_name(session_);
  }
  void TearDown() override {
    // A SetUp that failed before the connection was taken leaves session_ null, hence the check
    // before the reference is released.
    watcher_.reset();
    if (session_ != nullptr) {
      g_object_unref(session_);
    }
  }

  // Clicks and chosen menu ids are appended in the order they come, and the menu entries are read
  // from menu_ at each request, so a test that edits menu_ changes what the icon reports the next
  // time it asks.
  TrayIconCallbacks recording() {
    TrayIconCallbacks callbacks;
    callbacks.clicked = [this](const TrayClick& click) { clicks_.push_back(click); };
    callbacks.menu_clicked = [this](std::int32_t id) { chosen_.push_back(id); };
    callbacks.menu_entries = [this] { return menu_; };
    return callbacks;
  }

  // Reads one property of the icon's item object through the watcher, in text_of's form, for
  // example "s 'loja'" for Id.
  std::string item(const StatusNotifier& icon, const char* property) {
    return text_of(watcher_->property(unique_name_, icon.item_path(), "org.kde.StatusNotifierItem", property));
  }

  // Lives from SetUpTestSuite to TearDownTestSuite and is shared by every test of the suite.
  static gtk_test::PrivateSessionBus* bus_;
  std::unique_ptr<gtk_test::WatcherStandIn> watcher_;
  GDBusConnection* session_ = nullptr;
  std::string unique_name_;
  std::vector<TrayClick> clicks_;
  std::vector<std::int32_t> chosen_;
  std::vector<TrayMenuEntry> menu_;
};

gtk_test::PrivateSessionBus* StatusNotifierTest::bus_ = nullptr;

// The pixel bytes go in four per pixel with alpha last: the first pixel 0x10 0x20 0x30 0xff comes
// back below as 0xff 0x10 0x20 0x30.
TrayIconState shop_icon() {
  TrayIconState state;
  state.id = "loja";
  state.title = "Caixa";
  state.tooltip = "Vorlix: 2 pedidos";
  // Two pixels: opaque red-ish, half-transparent blue-ish.
  state.icon = platform::detail::TrayPixels{2, 1, {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0x80}};
  return state;
}

// Registration is asynchronous, so the test spins the loop until the icon reports it; the one
// registration names this process as sender and the item's object path as service.
TEST_F(StatusNotifierTest, RegistersWithTheWatcherAndShowsItsProperties) {
  ASSERT_TRUE(watcher_->own_name());
  StatusNotifier icon(1, shop_icon(), recording());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
  ASSERT_EQ(watcher_->registrations().size(), 1u);
  EXPECT_EQ(watcher_->registrations()[0].sender, unique_name_);
  EXPECT_EQ(watcher_->registrations()[0].service, icon.item_path());

  EXPECT_EQ(item(icon, "Id"), "s 'loja'");
  EXPECT_EQ(item(icon, "Title"), "s 'Caixa'");
  EXPECT_EQ(item(icon, "Status"), "s 'Active'");
  EXPECT_EQ(item(icon, "Category"), "s 'ApplicationStatus'");
  // Of the four tooltip fields (icon name, pixmaps, title, text) only the title is filled, with
  // the tooltip string.
  EXPECT_EQ(item(icon, "ToolTip"), "(sa(iiay)ss) ('', [], 'Vorlix: 2 pedidos', '')");
  // ARGB in network order: alpha first.
  EXPECT_EQ(item(icon, "IconPixmap"), "a(iiay) [(2, 1, [0xff, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60])]");
  // has_menu was not set, so the item is not a menu and its Menu property is the root path "/".
  EXPECT_EQ(item(icon, "ItemIsMenu"), "b false");
  EXPECT_EQ(item(icon, "Menu"), "o '/'");
}

// One update that changes the title, hides the icon and drops its image gives four signals in a
// fixed order: NewTitle, NewIcon, NewStatus and then one PropertiesChanged.
TEST_F(StatusNotifierTest, ChangesSignalTheHostAndReadBack) {
  ASSERT_TRUE(watcher_->own_name());
  StatusNotifier icon(2, shop_icon(), recording());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));

  TrayIconState next = shop_icon();
  next.title = "Caixa fechado";
  next.visible = false;
  next.icon.reset();
  icon.update(next);
  // Waiting for at least four, then comparing the whole list, also catches any signal sent beyond
  // those four.
  ASSERT_TRUE(gtk_test::spin_until([&] { return watcher_->signals().size() >= 4; }));
  EXPECT_EQ(watcher_->signals(), (std::vector<std::string>{"NewTitle", "NewIcon", "NewStatus", "PropertiesChanged"}));
  EXPECT_EQ(item(icon, "Title"), "s 'Caixa fechado'");
  // Hidden is "Passive": hosts leave the icon out of the bar.
  EXPECT_EQ(item(icon, "Status"), "s 'Passive'");
  // Without an image the pixmap list is empty, not absent.
  EXPECT_EQ(item(icon, "IconPixmap"), "a(iiay) []");

  // The same state again sends nothing: a change after it brings only its
  // own signals, which come in order behind anything the first had sent.
  icon.update(next);
  next.title = "Caixa reaberto";
  icon.update(next);
  // Six in all: the repeated update added nothing, and the title change added only NewTitle and
  // PropertiesChanged.
  ASSERT_TRUE(gtk_test::spin_until([&] { return watcher_->signals().size() >= 6; }));
  EXPECT_EQ(watcher_->signals(), (std::vector<std::string>{"NewTitle", "NewIcon", "NewStatus", "PropertiesChanged",
                                                           "NewTitle", "PropertiesChanged"}));
}

TEST_F(StatusNotifierTest, MenuLayoutOverDbusmenuAndItsClicks) {
  ASSERT_TRUE(watcher_->own_name());
  // Fields as the expected layout shows them: id, kind, label, enabled, checked, shortcut,
  // children; entry 7 is disabled and entry 5 checked.
  menu_ = {
      {3, TrayMenuKind::item, "Abrir", true, false, "CmdOrCtrl+Shift+O", {}},
      {4, TrayMenuKind::separator, "", true, false, "", {}},
      {5, TrayMenuKind::check, "Som", true, true, "", {}},
      {6, TrayMenuKind::submenu, "Mais", true, false, "", {{7, TrayMenuKind::item, "Sair", false, false, "", {}}}},
  };
  TrayIconState state = shop_icon();
  // With has_menu set, ItemIsMenu turns true and Menu points at the icon's own menu path instead
  // of "/".
  state.has_menu = true;
  StatusNotifier icon(3, state, recording());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
  EXPECT_EQ(item(icon, "ItemIsMenu"), "b true");
  EXPECT_EQ(item(icon, "Menu"), "o '" + icon.menu_path() + "'");

  const char* menu = "com.canonical.dbusmenu";
  EXPECT_EQ(text_of(watcher_->property(unique_name_, icon.menu_path(), menu, "Version")), "u 3");
  // Parent 0 with depth -1 and no property names returns the whole tree with all properties at
  // revision 1: the shortcut text becomes key lists, a check entry gets toggle-type and
  // toggle-state 1, and a separator carries only its type.
  EXPECT_EQ(text_of(watcher_->call(unique_name_, icon.menu_path(), menu, "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)))),
            "(u(ia{sv}av)) (1, (0, {'children-display': <'submenu'>}, "
            "[<(3, {'label': <'Abrir'>, 'enabled': <true>, 'visible': <true>, "
            "'shortcut': <[['Control', 'Shift', 'O']]>}, @av [])>, "
            "<(4, {'type': <'separator'>}, @av [])>, "
            "<(5, {'label': <'Som'>, 'enabled': <true>, 'visible': <true>, 'toggle-type': <'checkmark'>, "
            "'toggle-state': <1>}, @av [])>, "
            "<(6, {'label': <'Mais'>, 'enabled': <true>, 'visible': <true>, 'children-display': <'submenu'>}, "
            "[<(7, {'label': <'Sair'>, 'enabled': <false>, 'visible': <true>}, @av [])>])>]))");
  // One level only, and only the properties asked for.
  const char* label_only[] = {"label", nullptr};
  // Depth 0 from entry 6 leaves its child out, and only the label that was asked for is returned.
  EXPECT_EQ(text_of(watcher_->call(unique_name_, icon.menu_path(), menu, "GetLayout",
                                   g_variant_new("(ii@as)", 6, 0, g_variant_new_strv(label_only, -1)))),
            "(u(ia{sv}av)) (1, (6, {'label': <'Mais'>}, []))");
  // Ids 5 and 99 are asked for; the unknown 99 is left out of the reply instead of failing the
  // call.
  EXPECT_EQ(text_of(watcher_->call(
                unique_name_, icon.menu_path(), menu, "GetGroupProperties",
                g_variant_new("(@ai@as)",
                              g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, std::vector<gint32>{5, 99}.data(), 2,
                                                        sizeof(gint32)),
                              g_variant_new_strv(label_only, -1)))),
            "(a(ia{sv})) ([(5, {'label': <'Som'>})],)");

  auto event = [&](gint32 id, std::string* error = nullptr) {
    return text_of(watcher_->call(unique_name_, icon.menu_path(), menu, "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error));
  };
  EXPECT_EQ(event(3), "() ()");
  EXPECT_EQ(event(5), "() ()");
  // A disabled entry, a submenu and a separator choose nothing.
  EXPECT_EQ(event(7), "() ()");
  EXPECT_EQ(event(6), "() ()");
  EXPECT_EQ(event(4), "() ()");
  std::string error;
  // An id the menu does not have fails the call, with an error naming that id.
  EXPECT_EQ(event(99, &error), "<none>");
  EXPECT_NE(error.find("no menu entry 99"), std::string::npos) << error;
  // Only the enabled item 3 and the check entry 5 reached menu_clicked, in the order they were
  // clicked.
  EXPECT_EQ(chosen_, (std::vector<std::int32_t>{3, 5}));

  // Changed behind the icon's back: the host learns it when it opens the menu.
  auto about_to_show = [&] {
    return text_of(watcher_->call(unique_name_, icon.menu_path(), menu, "AboutToShow", g_variant_new("(i)", 0)));
  };
  auto layout_updates = [&] {
    return std::count(watcher_->signals().begin(), watcher_->signals().end(), "LayoutUpdated");
  };
  // Drops the submenu, entry 6, from what the callback returns, without telling the icon.
  menu_.pop_back();
  // The menu read at AboutToShow differs from the one last sent, so the call answers true and one
  // LayoutUpdated follows.
  EXPECT_EQ(about_to_show(), "(b) (true,)");
  ASSERT_TRUE(gtk_test::spin_until([&] { return layout_updates() == 1; }));
  // Revision 2 now; with depth 1 and only labels asked for, the separator's map is empty and the
  // root shows no properties.
  EXPECT_EQ(text_of(watcher_->call(unique_name_, icon.menu_path(), menu, "GetLayout",
                                   g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(label_only, -1)))),
            "(u(ia{sv}av)) (2, (0, {}, [<(3, {'label': <'Abrir'>}, @av [])>, <(4, @a{sv} {}, @av [])>, "
            "<(5, {'label': <'Som'>}, @av [])>]))");
  // Nothing changed since the last read, so the answer is false and no further LayoutUpdated is
  // sent.
  EXPECT_EQ(about_to_show(), "(b) (false,)");
  // Told by the commands: hosts hear of it at once.
  menu_[2].checked = false;
  icon.menu_changed();
  ASSERT_TRUE(gtk_test::spin_until([&] { return layout_updates() == 2; }));
}

// Activate, SecondaryActivate and ContextMenu reach the callback as primary, secondary and context
// clicks, with the coordinates passed through.
TEST_F(StatusNotifierTest, ClicksOnTheIconReachTheCallback) {
  ASSERT_TRUE(watcher_->own_name());
  StatusNotifier icon(4, shop_icon(), recording());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
  const char* sni = "org.kde.StatusNotifierItem";
  EXPECT_EQ(text_of(watcher_->call(unique_name_, icon.item_path(), sni, "Activate", g_variant_new("(ii)", 10, 20))),
            "() ()");
  EXPECT_EQ(
      text_of(watcher_->call(unique_name_, icon.item_path(), sni, "SecondaryActivate", g_variant_new("(ii)", 30, 40))),
      "() ()");
  EXPECT_EQ(text_of(watcher_->call(unique_name_, icon.item_path(), sni, "ContextMenu", g_variant_new("(ii)", 5, 6))),
            "() ()");
  ASSERT_EQ(clicks_.size(), 3u);
  EXPECT_EQ(clicks_[0].kind, TrayClickKind::primary);
  EXPECT_EQ(clicks_[0].x, 10);
  EXPECT_EQ(clicks_[0].y, 20);
  EXPECT_EQ(clicks_[1].kind, TrayClickKind::secondary);
  EXPECT_EQ(clicks_[2].kind, TrayClickKind::context);
}

TEST_F(StatusNotifierTest, WaitsForAWatcherAndRegistersAgainWhenOneReturns) {
  StatusNotifier icon(5, shop_icon(), recording());
  // No watcher on the bus: the icon keeps its state and waits.
  gtk_test::spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(icon.registered());
  TrayIconState next = shop_icon();
  next.title = "antes do painel";
  icon.update(next);

  ASSERT_TRUE(watcher_->own_name());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
  // The update made while unregistered is what the host reads after registration, not the state
  // the icon was built with.
  EXPECT_EQ(item(icon, "Title"), "s 'antes do painel'");

  watcher_->release_name();
  ASSERT_TRUE(gtk_test::spin_until([&] { return !icon.registered(); }));
  ASSERT_TRUE(watcher_->own_name());
  ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
  EXPECT_EQ(watcher_->registrations().size(), 2u);
}

TEST_F(StatusNotifierTest, TwoIconsOfOneProcessAreTwoItems) {
  ASSERT_TRUE(watcher_->own_name());
  TrayIconState other = shop_icon();
  other.id = "outro";
  StatusNotifier first(6, shop_icon(), recording());
  StatusNotifier second(7, other, recording());
  ASSERT_TRUE(gtk_test::spin_until([&] { return first.registered() && second.registered(); }));
  // The distinct numbers 6 and 7 give each icon its own object path, so one process exports two
  // separate items.
  EXPECT_NE(first.item_path(), second.item_path());
  EXPECT_EQ(item(second, "Id"), "s 'outro'");
  EXPECT_EQ(item(first, "Id"), "s 'loja'");
}

TEST_F(StatusNotifierTest, AGoneIconLeavesTheBus) {
  ASSERT_TRUE(watcher_->own_name());
  std::string path;
  {
    StatusNotifier icon(8, shop_icon(), recording());
    ASSERT_TRUE(gtk_test::spin_until([&] { return icon.registered(); }));
    // The path is copied out because the icon is destroyed at the end of this block.
    path = icon.item_path();
  }
  std::string error;
  // After destruction a plain property read on the old path fails with an error.
  EXPECT_EQ(text_of(watcher_->call(unique_name_, path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), &error)),
            "<none>");
  EXPECT_FALSE(error.empty());
}

}  // namespace
