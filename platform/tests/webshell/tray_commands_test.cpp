// The status-bar icon area on the fake backend: what each command hands to
// the status bar, clicks on the icon and its menu reaching the page, release
// with the icon's id or the page, and the state kept without a status bar.
#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "platform/fake/fake_areas.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/shell_areas.hpp"

namespace {

using json = nlohmann::json;
using platform::CommandReply;
using platform::detail::TrayClick;
using platform::detail::TrayClickKind;
using platform::detail::TrayMenuKind;

// Turns raw pixel bytes into the Base64 text that the "image" area's "new" command takes as its
// "rgba" argument.
std::string b64(const std::vector<std::uint8_t>& bytes) {
  return platform::base64_encode(std::string(bytes.begin(), bytes.end()));
}

// Each test gets a fresh fake shell, fake area backend and fake status bar. Commands go through
// the same service handlers a page would reach, and the fakes record what reached the bar and the
// page.
class TrayCommands : public ::testing::Test {
 protected:
  // Passing false leaves context_.tray_icons unset, so the area has no status bar to hand icons
  // to. The handlers are built from the context only after every other field is filled in.
  explicit TrayCommands(bool with_bar = true) : shell_(platform::fake::FakeShell::create()) {
    context_.backend = &backend_;
    context_.states = states_;
    context_.identity = {"Vorlix App Quandor", "0.1.7", "com.vorlix.quandor"};
    if (with_bar) {
      context_.tray_icons = tray_.factory();
    }
    services_ = platform::shell_area_services(context_);
  }

  // Runs one command and returns its answer. The window name fills both window fields of the
  // request. The answer is read as soon as the handler returns, so if no reply has arrived by then
  // the result is a "no answer" error, and a later value check fails instead of reading nothing.
  CommandReply call(std::string_view area, std::string_view command, json args, std::string window = "main") {
    std::optional<CommandReply> got;
    platform::ReplyChannel reply([&got](CommandReply r) { got = std::move(r); });
    platform::ServiceRequest request{
        command, platform::CommandArgs(std::move(args)), shell_->app(), window, window, reply, false};
    // at throws std::out_of_range for an unknown area. The expectation checks that the area's
    // handler accepted the command.
    EXPECT_TRUE(services_.at(std::string(area))(request)) << area << "|" << command;
    return got.value_or(CommandReply(std::unexpected("no answer")));
  }
  // Expects success and returns the answer's JSON. On failure it records the error text and
  // returns null.
  json ok(std::string_view area, std::string_view command, json args = json::object()) {
    CommandReply reply = call(area, command, std::move(args));
    EXPECT_TRUE(reply.has_value()) << area << "|" << command << ": " << (reply ? "" : reply.error());
    return reply.value_or(nullptr);
  }
  // Returns the error text of a refused tray command. An unexpected success comes back as
  // "<answered ...>" with its JSON, so an equality check shows what was answered.
  std::string error(std::string_view command, json args) {
    CommandReply reply = call("tray", command, std::move(args));
    return reply ? "<answered " + reply->dump() + ">" : reply.error();
  }

  std::shared_ptr<platform::fake::FakeShell> shell_;
  platform::fake::FakeAreas backend_;
  platform::fake::FakeTray tray_;
  // Shared with the context, so a test can release a page through states_ and the tray area sees
  // it.
  std::shared_ptr<platform::PageStates> states_ = std::make_shared<platform::PageStates>();
  platform::AreaContext context_;
  std::map<std::string, platform::ServiceHandler, std::less<>> services_;
};

// The image's whole JSON answer is passed as the icon, while menus are referred to by their "rid".
// The bar sees menu entries whose ids are those resource ids, and making the icon costs exactly
// one bar call.
TEST_F(TrayCommands, NewHandsTheIconItsImageAndMenuToTheBar) {
  const std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};
  const json image = ok("image", "new", {{"rgba", b64(rgba)}, {"width", 2}, {"height", 1}});
  const json open =
      ok("menu", "new", {{"kind", "item"}, {"id", "abrir"}, {"text", "Abrir"}, {"accelerator", "Ctrl+O"}});
  const json sound = ok("menu", "new", {{"kind", "check"}, {"text", "Som"}, {"checked", true}});
  const json menu = ok("menu", "new", {{"kind", "menu"}, {"items", {open["rid"], sound["rid"]}}});
  const json icon = ok("tray", "new",
                       {{"id", "loja"},
                        {"icon", image},
                        {"menu", menu["rid"]},
                        {"tooltip", "Pedidos"},
                        {"title", "Caixa"},
                        {"show_menu_on_left_click", false}});
  EXPECT_EQ(icon["id"], "loja");
  auto shown = tray_.icon("loja");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state.title, "Caixa");
  EXPECT_EQ(shown->state.tooltip, "Pedidos");
  EXPECT_TRUE(shown->state.visible);
  EXPECT_TRUE(shown->state.has_menu);
  EXPECT_FALSE(shown->state.menu_on_left_click);
  ASSERT_TRUE(shown->state.icon);
  EXPECT_EQ(shown->state.icon->rgba, rgba);
  const auto entries = shown->callbacks.menu_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, open["rid"].get<int>());
  EXPECT_EQ(entries[0].text, "Abrir");
  EXPECT_EQ(entries[0].accelerator, "Ctrl+O");
  EXPECT_EQ(entries[1].kind, TrayMenuKind::check);
  EXPECT_TRUE(entries[1].checked);
  EXPECT_EQ(tray_.calls(), (std::vector<std::string>{"show loja"}));
  // get_by_id answers with the same JSON that new returned, and with null rather than an error for
  // an unknown id.
  EXPECT_EQ(ok("tray", "get_by_id", {{"id", "loja"}}), icon);
  EXPECT_EQ(ok("tray", "get_by_id", {{"id", "outro"}}), nullptr);
}

// With no id given, the icon takes its resource id as text; for example, rid 3 gives id "3". shown
// is a handle to the live fake entry, so its state reflects every later setter.
TEST_F(TrayCommands, EverySetterUpdatesTheBarAndTheLinuxOnlyOnesAreKept) {
  const json icon = ok("tray", "new", json::object());
  const std::string id = std::to_string(icon["rid"].get<int>());
  EXPECT_EQ(icon["id"], id);  // the id defaults to the resource id
  const json rid = icon["rid"];
  ok("tray", "set_title", {{"rid", rid}, {"title", "Caixa"}});
  ok("tray", "set_tooltip", {{"rid", rid}, {"tooltip", "2 pedidos"}});
  ok("tray", "set_visible", {{"rid", rid}, {"visible", false}});
  ok("tray", "set_show_menu_on_left_click", {{"rid", rid}, {"show", false}});
  ok("tray", "set_temp_dir_path", {{"rid", rid}, {"path", "/tmp/icones"}});
  ok("tray", "set_icon_as_template", {{"rid", rid}, {"template", true}});
  const json image = ok("image", "new", {{"rgba", b64(std::vector<std::uint8_t>(4, 9))}, {"width", 1}, {"height", 1}});
  ok("tray", "set_icon_with_template", {{"rid", rid}, {"icon", image}, {"template", false}});
  auto shown = tray_.icon(id);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state.title, "Caixa");
  EXPECT_EQ(shown->state.tooltip, "2 pedidos");
  EXPECT_FALSE(shown->state.visible);
  EXPECT_FALSE(shown->state.menu_on_left_click);
  EXPECT_EQ(shown->state.temp_dir_path, "/tmp/icones");
  // set_icon_with_template with false came after set_icon_as_template with true, so the later call
  // decides the flag.
  EXPECT_FALSE(shown->state.icon_is_template);
  ASSERT_TRUE(shown->state.icon);
  // A null icon or title clears the value: no image at all, and an empty title.
  ok("tray", "set_icon", {{"rid", rid}, {"icon", nullptr}});
  ok("tray", "set_title", {{"rid", rid}, {"title", nullptr}});
  EXPECT_FALSE(shown->state.icon);
  EXPECT_EQ(shown->state.title, "");
  // Nine setter calls (set_title counts twice) follow the one show, giving 10.
  EXPECT_EQ(tray_.calls().size(), 10u);  // shown once, then one update per setter
}

// Each refusal names what was wrong: a duplicate id on new, a resource of the wrong kind, a
// missing required key, or an unknown rid. remove_by_id refuses an unknown id, unlike get_by_id,
// which answers null.
TEST_F(TrayCommands, ArgumentsAndIdsAreChecked) {
  const json icon = ok("tray", "new", {{"id", "loja"}});
  const json image = ok("image", "new", {{"rgba", b64(std::vector<std::uint8_t>(4, 9))}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(error("new", {{"id", "loja"}}), "a status-bar icon `loja` already exists");
  EXPECT_EQ(error("set_title", {{"rid", image}, {"title", "x"}}),
            "resource " + image.dump() + " is not a status-bar icon");
  EXPECT_EQ(error("set_menu", {{"rid", icon["rid"]}, {"menu", image}}), "resource " + image.dump() + " is not a menu");
  EXPECT_EQ(error("set_visible", {{"rid", icon["rid"]}}),
            "invalid args `visible` for command `set_visible`: command set_visible missing required key visible");
  EXPECT_EQ(error("set_title", {{"rid", 999}, {"title", "x"}}), "resource 999 not found");
  EXPECT_EQ(error("remove_by_id", {{"id", "outro"}}), "no status-bar icon `outro`");
  // Nothing was made or changed by the refused calls.
  EXPECT_EQ(tray_.calls(), (std::vector<std::string>{"show loja"}));
}

// The check item starts unchecked because no "checked" key is given, which is why the menu click
// below turns it on.
TEST_F(TrayCommands, ClicksOnTheIconAndItsMenuReachThePage) {
  const json open = ok("menu", "new", {{"kind", "item"}, {"id", "abrir"}, {"text", "Abrir"}});
  const json sound = ok("menu", "new", {{"kind", "check"}, {"id", "som"}, {"text", "Som"}});
  const json menu = ok("menu", "new", {{"kind", "menu"}, {"items", {open["rid"], sound["rid"]}}});
  const json icon = ok("tray", "new", {{"id", "loja"}, {"menu", menu["rid"]}});
  auto shown = tray_.icon("loja");
  ASSERT_TRUE(shown);
  // Primary and context clicks reach the page as "left" and "right" buttons, carrying the icon's
  // id, its position and its rid.
  shown->callbacks.clicked(TrayClick{TrayClickKind::primary, 40, 2});
  shown->callbacks.clicked(TrayClick{TrayClickKind::context, 41, 3});
  // A menu click carries the entry's resource id, which maps back to the item's own id "som".
  shown->callbacks.menu_clicked(sound["rid"].get<std::int32_t>());
  shown->callbacks.menu_clicked(999);  // no such entry: nothing
  const auto delivered = backend_.delivered("main");
  // Two icon clicks and one menu click; the unknown entry 999 adds nothing.
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_NE(delivered[0].find(R"("tray://click",{"button":"left","id":"loja","position":{"x":40,"y":2},"rid":)" +
                              icon["rid"].dump()),
            std::string::npos)
      << delivered[0];
  EXPECT_NE(delivered[1].find(R"("button":"right")"), std::string::npos) << delivered[1];
  EXPECT_NE(delivered[2].find(R"("menu://item-clicked",{"id":"som","rid":)" + sound["rid"].dump()), std::string::npos)
      << delivered[2];
  // The check item flipped, and the bar was told to read the menu again.
  EXPECT_EQ(ok("menu", "is_checked", {{"rid", sound["rid"]}}), true);
  EXPECT_TRUE(shown->callbacks.menu_entries()[1].checked);
  EXPECT_EQ(tray_.calls().back(), "menu loja");
}

// Releasing an icon takes it off the bar, but the fake keeps its entry, so tray_.icon still finds
// "a" and "b" with shown false.
TEST_F(TrayCommands, AnIconLeavesTheBarWhenReleased) {
  ok("tray", "new", {{"id", "a"}});
  const json b = ok("tray", "new", {{"id", "b"}});
  ok("tray", "new", {{"id", "c"}});
  ok("tray", "remove_by_id", {{"id", "a"}});
  // Closing the icon's resource through the generic "resources" area hides it just as remove_by_id
  // does.
  ok("resources", "close", {{"rid", b["rid"]}});
  EXPECT_EQ(ok("tray", "get_by_id", {{"id", "a"}}), nullptr);
  EXPECT_FALSE(tray_.icon("a")->shown);
  EXPECT_FALSE(tray_.icon("b")->shown);
  EXPECT_TRUE(tray_.icon("c")->shown);
  // The page's document goes: its icons go with it.
  states_->release("main");
  // Releasing the page "main" also hid "c", which had never been removed on its own.
  EXPECT_FALSE(tray_.icon("c")->shown);
  // A click that a status bar sends late reaches nobody.
  tray_.icon("c")->callbacks.clicked(TrayClick{});
  // After the release, the late default click is not delivered to "main".
  EXPECT_TRUE(backend_.delivered("main").empty());
}

// Runs the same fixture with no status-bar factory in the context.
class TrayWithoutBar : public TrayCommands {
 protected:
  TrayWithoutBar() : TrayCommands(false) {}
};

// Without a bar, the area still keeps each icon's state and answers get_by_id from it, while the
// fake bar records no calls at all.
TEST_F(TrayWithoutBar, CommandsSucceedAndKeepTheirState) {
  const json icon = ok("tray", "new", {{"id", "loja"}, {"title", "Caixa"}});
  ok("tray", "set_visible", {{"rid", icon["rid"]}, {"visible", false}});
  EXPECT_EQ(ok("tray", "get_by_id", {{"id", "loja"}}), icon);
  ok("tray", "remove_by_id", {{"id", "loja"}});
  EXPECT_EQ(ok("tray", "get_by_id", {{"id", "loja"}}), nullptr);
  EXPECT_TRUE(tray_.calls().empty());
}

}  // namespace
