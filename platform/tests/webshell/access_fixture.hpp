/*
 * Builds the access list the bridge tests share, plus a helper that checks a reply against
 * expected text. Grant entries come in two shapes: the application's page together with any https
 * page under SERVICE_ORIGIN, or the application's page alone. small_access_list gives the wider
 * shape to two program names and several service keys. It keeps deep-link launching and both
 * link-opener commands to the local page, attaches opener_allow_list as the link opener's global
 * scope, and gates the program's own commands.
 */
#pragma once
// A small access list shaped like the application's: every grant for the
// windows "main" and "vendedor", from the application's own page and, for
// most keys, from https pages of one service host.
#include <gtest/gtest.h>

#include <string>

#include "platform/access_list.hpp"
#include "platform/command.hpp"
#include "platform/shell_commands.hpp"

namespace webshell_test {

inline constexpr const char* SERVICE_ORIGIN = "https://loja.test";
inline constexpr const char* LOCAL_ORIGIN = "webshell://localhost";

inline platform::GrantEntry grant_entry(platform::GrantOrigin origin) {
  platform::GrantEntry entry{std::move(origin), {}, {}, std::nullopt};
  // These labels have no wildcards, so each glob matches only its exact, case-sensitive label.
  for (const char* label : {"main", "vendedor"}) {
    auto glob = platform::compile_glob(label);
    EXPECT_TRUE(glob.has_value());
    entry.window_patterns.push_back(std::move(*glob));
  }
  return entry;
}

// The entry order is fixed: the local entry is at index 0 and the remote one at index 1.
inline platform::CommandGrant local_and_service() {
  auto pattern = platform::access_url_pattern(std::string(SERVICE_ORIGIN) + "/*");
  EXPECT_TRUE(pattern.has_value()) << pattern.error();
  platform::CommandGrant grant;
  grant.push_back(grant_entry(platform::LocalOrigin{}));
  grant.push_back(grant_entry(platform::RemoteOrigin{std::string(SERVICE_ORIGIN) + "/*", *pattern}));
  return grant;
}

inline platform::CommandGrant local_only() {
  platform::CommandGrant grant;
  grant.push_back(grant_entry(platform::LocalOrigin{}));
  return grant;
}

inline platform::ScopeLists opener_allow_list() {
  platform::ScopeLists scope;
  scope.allow = std::vector<nlohmann::json>{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  return scope;
}

// `expected` is the JSON text of the value, or "!" + the error text.
inline void expect_reply(const platform::CommandReply& reply, const std::string& expected) {
  // Text starting with "!" means an error reply is expected. Otherwise the value's compact dump
  // must match, so a string value is written with its quotes, as "\"0.1.7\"". The ASSERTs end only
  // this helper.
  if (expected.starts_with("!")) {
    ASSERT_FALSE(reply.has_value()) << reply.value().dump();
    EXPECT_EQ(reply.error(), expected.substr(1));
  } else {
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply.value().dump(), expected);
  }
}

inline platform::AccessList small_access_list() {
  using platform::service_command_key;
  platform::AccessList list;
  // sem_dono passes the check, but the program's handler does not answer it, so the reply is the
  // not-found text.
  for (const char* name : {"versao_do_app", "sem_dono"}) {
    list.allowed.emplace(name, local_and_service());
  }
  // Some of these keys name commands or services that no handler serves, so the grant lets the
  // call through to the service lookup's own error.
  list.allowed.emplace(service_command_key("window", "set_title"), local_and_service());
  list.allowed.emplace(service_command_key("window", "title"), local_and_service());
  list.allowed.emplace(service_command_key("path", "resolve"), local_and_service());
  list.allowed.emplace(service_command_key("deep-link", "unknown"), local_and_service());
  list.allowed.emplace(service_command_key("nowhere", "thing"), local_and_service());
  list.allowed.emplace(service_command_key(platform::DEEP_LINK_SERVICE, platform::DEEP_LINK_LAUNCH_LINKS),
                       local_only());
  list.allowed.emplace(service_command_key(platform::LINK_OPENER_SERVICE, platform::OPENER_OPEN_URL), local_only());
  list.allowed.emplace(service_command_key(platform::LINK_OPENER_SERVICE, platform::OPENER_REVEAL_IN_FOLDER),
                       local_only());
  list.global_scopes.emplace(std::string(platform::LINK_OPENER_SERVICE), opener_allow_list());
  list.own_commands_gated = true;
  return list;
}

}  // namespace webshell_test
