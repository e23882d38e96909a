// The command check against the application's own access list: who may call
// what, from which window and which page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/access_data.hpp"
#include "context/app_context.hpp"
#include "platform/access_check.hpp"
#include "platform/shell_commands.hpp"
#include "quandor/build_settings.hpp"

namespace {

using platform::AccessGate;
using platform::CallDecision;

// The service host from the build settings, the host the access list grants.
const std::string kHost(quandor::build::SERVICE_HOST);

// The four outcomes of a check, in the order kind_of reads CallDecision's alternatives.
enum class Kind { dropped, refused, program, service };

// key is a program command name or a service key. window fills both label fields. url is the page
// address. entries are the grant entry indexes expected to match. invoke_key says whether the call
// carried this run's invocation key.
struct Case {
  std::string name;
  std::string key;
  std::string window;
  std::string url;
  Kind kind;
  std::vector<std::size_t> entries;  // matched entries of the grant, for a granted call
  bool invoke_key = true;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Builds the gate once, on first use, and every case shares it; the pointer is never freed. If the
// context fails to build, the failure is recorded and a gate over an empty list is returned so the
// remaining cases still run.
const AccessGate& gate() {
  static const AccessGate* built = [] {
    auto context = quandor::build_app_context(quandor::make_asset_table());
    if (!context) {
      ADD_FAILURE() << context.error();
      return new AccessGate(platform::AccessList{});
    }
    return new AccessGate(std::move(context->access));
  }();
  return *built;
}

// Forms a service key the way the platform does, so the keys here match what the gate compares.
std::string svc(std::string_view service, std::string_view command) {
  return platform::service_command_key(service, command);
}

const std::string kLocal = "webshell://localhost";
const std::string kService = "https://" + kHost;
const std::string kWww = "https://www." + kHost;

// Reads the alternative by index: 0 is dropped, 1 refused, 2 a program command, and any later
// index a service command.
Kind kind_of(const CallDecision& decision) {
  switch (decision.index()) {
    case 0:
      return Kind::dropped;
    case 1:
      return Kind::refused;
    case 2:
      return Kind::program;
    default:
      return Kind::service;
  }
}

// Lists which of indexes 0 to 7 the grant holds, in rising order. An entry at index 8 or beyond
// would not appear.
std::vector<std::size_t> matched(const platform::Grant& grant) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (grant.has(i)) {
      out.push_back(i);
    }
  }
  return out;
}

class CheckCase : public testing::TestWithParam<Case> {};

TEST_P(CheckCase, Decides) {
  const Case& c = GetParam();
  // The window name fills both the window and the webview label.
  platform::CallFacts facts{c.key, c.window, c.window, c.url, c.invoke_key};
  CallDecision decision = gate().check(facts);
  ASSERT_EQ(kind_of(decision), c.kind);
  if (c.kind == Kind::refused) {
    // The refusal text quotes the key exactly as given.
    EXPECT_EQ(std::get<platform::CallRefused>(decision).text, "Command " + c.key + " not allowed by ACL");
  } else if (c.kind == Kind::program) {
    const auto& call = std::get<platform::ProgramCall>(decision);
    EXPECT_EQ(call.command, c.key);
    EXPECT_EQ(matched(call.grant), c.entries);
  } else if (c.kind == Kind::service) {
    const auto& call = std::get<platform::ServiceCall>(decision);
    // The key is split again so the call's service and command can be compared separately.
    auto split = platform::split_service_key(c.key);
    ASSERT_TRUE(split);
    EXPECT_EQ(call.service, split->service);
    EXPECT_EQ(call.command, split->command);
    EXPECT_EQ(matched(call.grant), c.entries);
  }
}

// Entry 0 matches the local page, entry 1 the service host over https on the default port, and
// entry 2 its "www" host. Other subdomains, plain http, other ports, localhost and opaque origins
// match none. Path, query, fragment, user info and an explicit ":443" do not change the match.
// Window labels must be "main" or "vendedor" exactly, case included. Command names are compared
// with case, and unknown names are refused like ungranted ones.
const std::vector<Case> kCases = {
    // Entries 1, 2 and 3 of the three-entry shape.
    {"local_page_entry_1", "impressoras", "main", kLocal, Kind::program, {0}},
    {"local_page_with_port_and_path", "impressoras", "main", kLocal + ":4321/app/", Kind::program, {0}},
    {"service_host_entry_2", "impressoras", "main", kService + "/app/relatorios?x=1#fim", Kind::program, {1}},
    {"service_origin_only", "impressoras", "main", kService, Kind::program, {1}},
    {"service_with_user_info", "impressoras", "main", "https://ana:senha@" + kHost + "/app/", Kind::program, {1}},
    {"www_host_entry_3", "impressoras", "main", kWww + "/qualquer/coisa", Kind::program, {2}},
    {"seller_panel_on_www", "baixar_atualizacao", "vendedor", kWww + "/app/?painel=vendedor", Kind::program, {2}},
    {"update_from_seller_window", "baixar_atualizacao", "vendedor", kService + "/app/", Kind::program, {1}},
    // Pages that match neither pattern.
    {"other_subdomain", "impressoras", "main", "https://loja." + kHost + "/app/", Kind::refused, {}},
    {"www_of_subdomain", "impressoras", "main", "https://www.loja." + kHost + "/", Kind::refused, {}},
    {"plain_http", "impressoras", "main", "http://" + kHost + "/app/", Kind::refused, {}},
    {"port_8443", "impressoras", "main", "https://" + kHost + ":8443/app/", Kind::refused, {}},
    {"explicit_default_port", "impressoras", "main", "https://" + kHost + ":443/app/", Kind::program, {1}},
    {"host_as_prefix_of_other_site", "impressoras", "main", "https://" + kHost + ".example.net/", Kind::refused, {}},
    {"http_localhost", "impressoras", "main", "http://localhost/", Kind::refused, {}},
    {"loopback_address", "impressoras", "main", "http://127.0.0.1:8080/", Kind::refused, {}},
    {"https_localhost", "impressoras", "main", "https://localhost/", Kind::refused, {}},
    {"page_scheme_other_host", "impressoras", "main", "webshell://outro", Kind::refused, {}},
    {"opaque_origin", "impressoras", "main", "null", Kind::refused, {}},
    // Windows other than the two.
    {"window_label_case", "impressoras", "Main", kService + "/app/", Kind::refused, {}},
    {"seller_label_case", "impressoras", "Vendedor", kLocal, Kind::refused, {}},
    {"window_label_prefix", "impressoras", "main2", kService + "/app/", Kind::refused, {}},
    {"other_window", "impressoras", "ajuda", kLocal, Kind::refused, {}},
    // Names no handler knows are refused by the check, never "not found".
    {"unknown_program_command_local", "nao_existe", "main", kLocal, Kind::refused, {}},
    {"unknown_program_command_remote", "nao_existe", "main", kService + "/app/", Kind::refused, {}},
    {"program_command_case", "IMPRESSORAS", "main", kService + "/app/", Kind::refused, {}},
    {"service_naming_no_service", svc("nenhum", "coisa"), "main", kLocal, Kind::refused, {}},
    {"second_separator", svc("window", "title") + "|mais", "main", kService + "/app/", Kind::refused, {}},
    {"service_without_separator", "service:window", "main", kLocal, Kind::refused, {}},
    // The opener and the deep-link service: the local page only.
    {"opener_open_url_service_page", svc("link-opener", "open_url"), "main", kService + "/app/", Kind::refused, {}},
    {"opener_open_url_www_page", svc("link-opener", "open_url"), "vendedor", kWww + "/", Kind::refused, {}},
    {"opener_open_url_local", svc("link-opener", "open_url"), "main", kLocal, Kind::service, {0}},
    {"opener_reveal_local", svc("link-opener", "reveal_in_folder"), "vendedor", kLocal, Kind::service, {0}},
    {"opener_reveal_service_page", svc("link-opener", "reveal_in_folder"), "main", kService, Kind::refused, {}},
    {"opener_open_path_local", svc("link-opener", "open_path"), "main", kLocal, Kind::refused, {}},
    {"launch_links_service_page", svc("deep-link", "launch_links"), "main", kService + "/app/", Kind::refused, {}},
    {"launch_links_local", svc("deep-link", "launch_links"), "main", kLocal, Kind::service, {0}},
    {"deep_link_register_local", svc("deep-link", "register"), "main", kLocal, Kind::refused, {}},
    // Shell commands outside the default sets, on every page.
    {"set_window_title_service", svc("window", "set_title"), "main", kService + "/app/", Kind::refused, {}},
    {"set_window_title_local", svc("window", "set_title"), "main", kLocal, Kind::refused, {}},
    {"close_window", svc("window", "close"), "main", kService + "/app/", Kind::refused, {}},
    {"set_window_size", svc("window", "set_size"), "main", kService + "/app/", Kind::refused, {}},
    {"focus_window", svc("window", "set_focus"), "main", kService + "/app/", Kind::refused, {}},
    {"exit_app_local", svc("app", "exit"), "main", kLocal, Kind::refused, {}},
    {"default_window_icon", svc("app", "default_window_icon"), "main", kLocal, Kind::refused, {}},
    {"create_webview", svc("webview", "create_webview"), "main", kService + "/app/", Kind::refused, {}},
    {"print_webview_local", svc("webview", "print"), "main", kLocal, Kind::refused, {}},
    // Granted shell commands on the service's pages.
    {"read_window_title", svc("window", "title"), "vendedor", kService + "/app/", Kind::service, {1}},
    {"read_inner_size", svc("window", "inner_size"), "main", kWww + "/app/", Kind::service, {2}},
    {"listen_event", svc("event", "listen"), "main", kService + "/app/", Kind::service, {1}},
    {"new_menu", svc("menu", "new"), "main", kService + "/app/", Kind::service, {1}},
    {"popup_menu", svc("menu", "popup"), "vendedor", kWww + "/app/", Kind::service, {2}},
    {"toggle_maximize", svc("window", "internal_toggle_maximize"), "main", kService + "/", Kind::service, {1}},
    {"toggle_devtools", svc("webview", "internal_toggle_devtools"), "main", kService + "/", Kind::service, {1}},
    // Short names shared between areas are told apart by area.
    {"close_resource", svc("resources", "close"), "main", kService + "/app/", Kind::service, {1}},
    {"tray_set_title", svc("tray", "set_title"), "main", kService + "/app/", Kind::service, {1}},
    {"menu_set_icon", svc("menu", "set_icon"), "main", kService + "/app/", Kind::service, {1}},
    {"tray_set_icon", svc("tray", "set_icon"), "main", kService + "/app/", Kind::service, {1}},
    {"window_set_icon", svc("window", "set_icon"), "main", kService + "/app/", Kind::refused, {}},
    {"menu_is_enabled", svc("menu", "is_enabled"), "main", kService + "/app/", Kind::service, {1}},
    {"window_is_enabled", svc("window", "is_enabled"), "main", kService + "/app/", Kind::service, {1}},
    {"menu_set_enabled", svc("menu", "set_enabled"), "main", kService + "/app/", Kind::service, {1}},
    {"window_set_enabled", svc("window", "set_enabled"), "main", kService + "/app/", Kind::refused, {}},
    {"image_new", svc("image", "new"), "main", kService + "/app/", Kind::service, {1}},
    {"tray_new", svc("tray", "new"), "main", kLocal, Kind::service, {0}},
    // Without this run's invocation key nothing is decided.
    {"no_invoke_key_granted_call", "impressoras", "main", kService + "/app/", Kind::dropped, {}, false},
    {"no_invoke_key_local", "impressoras", "main", kLocal, Kind::dropped, {}, false},
};

// Opener and deep-link commands pass on the local page only, and only the listed ones. Commands
// with the same short name are told apart by area: "set_icon" and "set_enabled" pass for menu or
// tray but not for window. A call without the invocation key is dropped before any of this.
INSTANTIATE_TEST_SUITE_P(Calls, CheckCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every default-set command of the nine areas and every page command passes
// from the three granted kinds of page, and from no other window.
TEST(CheckAllGrants, EveryGrantedCommandFromEveryGrantedPage) {
  // The page commands plus every default command of every area, formed as service keys.
  std::vector<std::string> keys(quandor::context::PAGE_COMMANDS.begin(), quandor::context::PAGE_COMMANDS.end());
  for (const auto& area : quandor::context::AREA_DEFAULTS) {
    for (std::string_view command : area.members) {
      keys.push_back(svc(area.service, command));
    }
  }
  // The count pins the size of the lists, so adding or removing a command fails here until it is
  // updated.
  ASSERT_EQ(keys.size(), 97U);
  for (const auto& key : keys) {
    // Each key must pass from both windows on the local page, on the service host and on its "www"
    // host.
    for (const auto& window : {"main", "vendedor"}) {
      for (const auto& url : {kLocal, kService + "/app/", kWww + "/app/?painel=vendedor"}) {
        platform::CallFacts facts{key, window, window, url, true};
        auto decision = gate().check(facts);
        EXPECT_TRUE(kind_of(decision) == Kind::program || kind_of(decision) == Kind::service)
            << key << " " << window << " " << url;
      }
    }
    // The same key from an unknown window label is refused.
    platform::CallFacts other{key, "outra", "outra", kLocal, true};
    EXPECT_EQ(kind_of(gate().check(other)), Kind::refused) << key;
    // A subdomain other than "www" is refused even from "main".
    const std::string subdomain_url = "https://app." + kHost + "/";
    platform::CallFacts subdomain{key, "main", "main", subdomain_url, true};
    EXPECT_EQ(kind_of(gate().check(subdomain)), Kind::refused) << key;
  }
}

}  // namespace
