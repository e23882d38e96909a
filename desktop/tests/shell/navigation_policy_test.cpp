/*
 * Tests the navigation policy, which either loads an address in the window or hands its full text
 * to the system opener. The decision table covers the service host and its subdomains, the
 * abrir_fora pair on service pages, other sites and schemes, and local addresses; is_service_host
 * is checked on its own. The fixture writes small shell scripts into a temporary folder to act as
 * openers, so navigation_policy_with_opener can be seen starting one, or failing to, while the
 * navigation is cancelled either way.
 */
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/braces.hpp"
#include "shell/app_constants.hpp"

namespace quandor {
namespace {

// "{}" in an address stands for the service host.
std::string with_host(const char* address) { return platform::fill_braces(address, {SERVICE_HOST}); }

struct PolicyCase {
  const char* name;
  const char* address;
  bool loads;
};

// Prints the address so a failing row names it.
void PrintTo(const PolicyCase& row, std::ostream* out) { *out << row.address; }

class NavigationDecisionTable : public testing::TestWithParam<PolicyCase> {};

// The hook is called only on loading rows; on the others it would hand the address to the system
// opener.
TEST_P(NavigationDecisionTable, LoadsOrHandsTheFullTextToTheSystem) {
  const PolicyCase& row = GetParam();
  // The address is parsed after filling in the host, so href may differ from the row's text, for
  // example by case lowering.
  auto url = platform::url_from_text(with_host(row.address));
  ASSERT_TRUE(url) << url.error();
  NavigationDecision decision = navigation_decision(*url);
  if (row.loads) {
    EXPECT_EQ(decision, NavigationDecision(LoadInWindow{}));
    // The hook itself lets these through without starting anything.
    EXPECT_TRUE(navigation_policy(*url));
  } else {
    // The hand-off carries href, the parser's serialised text.
    EXPECT_EQ(decision, NavigationDecision(HandOff{url->href}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NavigationDecisionTable,
    testing::Values(
        // The service, over any scheme and port, on any subdomain.
        PolicyCase{"service_https", "https://{}/app/", true}, PolicyCase{"service_plain_http", "http://{}/app/", true},
        PolicyCase{"service_other_port", "https://{}:8443/app/", true},
        PolicyCase{"service_upper_case_host", "HTTPS://{}/app/", true},
        PolicyCase{"service_www", "https://www.{}/app/", true},
        PolicyCase{"service_deep_subdomain", "https://a.b.c.{}/x", true},
        PolicyCase{"service_other_scheme", "wss://{}/socket", true},
        PolicyCase{"service_with_credentials", "https://user:pass@{}/app/", true},
        // Hosts that only look like the service.
        PolicyCase{"service_trailing_dot", "https://{}./app/", false},
        PolicyCase{"merely_ends_with_service_text", "https://evil{}/app/", false},
        PolicyCase{"service_as_subdomain_of_other", "https://{}.evil.com/app/", false},
        PolicyCase{"other_site", "https://example.com/app/", false},
        PolicyCase{"other_site_with_query", "https://example.com/?abrir_fora=0", false},
        // The pair that sends a service address out, compared after decoding.
        PolicyCase{"open_outside", "https://{}/app/?abrir_fora=1", false},
        PolicyCase{"open_outside_after_other_pair", "https://{}/app/?a=b&abrir_fora=1", false},
        PolicyCase{"open_outside_after_zero", "https://{}/app/?abrir_fora=0&abrir_fora=1", false},
        PolicyCase{"open_outside_with_fragment", "https://www.{}/x?abrir_fora=1#topo", false},
        PolicyCase{"open_outside_encoded_key", "https://{}/app/?abrir%5Ffora=1", false},
        PolicyCase{"open_outside_encoded_value", "https://{}/app/?abrir_fora=%31", false},
        PolicyCase{"open_outside_on_plain_http", "http://{}/?abrir_fora=1", false},
        PolicyCase{"pair_zero", "https://{}/app/?abrir_fora=0", true},
        PolicyCase{"pair_without_value", "https://{}/app/?abrir_fora", true},
        PolicyCase{"pair_empty_value", "https://{}/app/?abrir_fora=", true},
        PolicyCase{"pair_true", "https://{}/app/?abrir_fora=true", true},
        PolicyCase{"pair_key_in_capitals", "https://{}/app/?ABRIR_FORA=1", true},
        PolicyCase{"pair_value_with_encoded_blank", "https://{}/app/?abrir_fora=1%20", true},
        PolicyCase{"pair_value_with_plus_blank", "https://{}/app/?abrir_fora=1+", true},
        PolicyCase{"pair_encoded_equals_sign", "https://{}/app/?abrir_fora%3D1", true},
        PolicyCase{"pair_only_in_fragment", "https://{}/app/#abrir_fora=1", true},
        PolicyCase{"pair_only_in_fragment_query_like", "https://{}/app/?x=1#?abrir_fora=1", true},
        // Other applications' schemes.
        PolicyCase{"mailto", "mailto:loja@example.com", false}, PolicyCase{"tel", "tel:+5511999990000", false},
        PolicyCase{"program_scheme", "vorlix-quandor://abrir?ir=/app/", false},
        // In-page and local kinds of address.
        PolicyCase{"about_blank", "about:blank", true}, PolicyCase{"about_srcdoc", "about:srcdoc", true},
        PolicyCase{"data", "data:text/html,<p>oi</p>", true},
        PolicyCase{"blob", "blob:https://example.com/1f0e6c1e-2f4b-4c1a-9d7e-000000000000", true},
        PolicyCase{"file", "file:///etc/hosts", true},
        PolicyCase{"shell_page_scheme", "webshell://localhost/index.html", true},
        PolicyCase{"shell_file_scheme", "webshell-asset://localhost/x.png", true},
        PolicyCase{"shell_page_host_http", "http://webshell.localhost/index.html", true},
        PolicyCase{"shell_page_host_https", "https://webshell.localhost/", true},
        PolicyCase{"shell_file_host", "https://webshell-asset.localhost/x.png", true},
        PolicyCase{"shell_page_host_subdomain", "http://a.webshell.localhost/", false},
        PolicyCase{"localhost", "http://localhost/", true},
        PolicyCase{"localhost_any_port", "http://localhost:3000/painel", true},
        PolicyCase{"localhost_https", "https://localhost:8443/", true},
        PolicyCase{"loopback_v4", "http://127.0.0.1/", true},
        PolicyCase{"loopback_v4_any_port", "https://127.0.0.1:8443/x?abrir_fora=1", true},
        PolicyCase{"loopback_v4_short_form", "http://127.1/", true},
        PolicyCase{"localhost_over_other_scheme", "ws://localhost/", false},
        PolicyCase{"localhost_ftp", "ftp://127.0.0.1/", false}, PolicyCase{"loopback_v6", "http://[::1]/", false},
        PolicyCase{"loopback_v6_with_port", "http://[::1]:8080/", false},
        PolicyCase{"begins_with_localhost", "http://localhost.evil.com/", false},
        PolicyCase{"localhost_trailing_dot", "http://localhost./", false},
        PolicyCase{"other_loopback_address", "http://127.0.0.2/", false},
        PolicyCase{"local_network", "http://192.168.0.10/", false}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

// The handed-off text equals the input, query and fragment included, because the parser leaves
// this address unchanged.
TEST(NavigationDecision, HandsOffExactlyTheAddressText) {
  const std::string text = with_host("https://{}/app/relatorio?mes=3&abrir_fora=1#resumo");
  auto url = platform::url_from_text(text);
  ASSERT_TRUE(url);
  EXPECT_EQ(navigation_decision(*url), NavigationDecision(HandOff{text}));
}

struct HostCase {
  const char* address;
  bool service;
};

void PrintTo(const HostCase& row, std::ostream* out) { *out << row.address; }

class ServiceHostTable : public testing::TestWithParam<HostCase> {};

// True for the host or any subdomain on any scheme that has a host; false for a trailing dot, a
// longer first label, an extra suffix, or mailto and data addresses that merely contain the host
// text.
TEST_P(ServiceHostTable, IsTheServiceOrASubdomain) {
  auto url = platform::url_from_text(with_host(GetParam().address));
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(is_service_host(*url), GetParam().service);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ServiceHostTable,
                         testing::Values(HostCase{"https://{}/", true}, HostCase{"http://{}:81/", true},
                                         HostCase{"ftp://x.y.{}/", true}, HostCase{"https://{}./", false},
                                         HostCase{"https://x{}/", false}, HostCase{"https://{}.br/", false},
                                         HostCase{"mailto:a@{}", false}, HostCase{"data:,{}", false}));

// The hand-off through a stand-in opener: one that records its arguments,
// one that fails, one that is missing. Whatever the opener does, the
// navigation is cancelled and nothing is said about it.
class HandOffOpener : public testing::Test {
 protected:
  // mkdtemp fills the X's in place, so folder then holds the created path; the recording opener
  // appends each argument it gets, one per line, to the log.
  void SetUp() override {
    char folder[] = "/tmp/quandor-opener-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    log_ = folder_ + "/opened";
    recording_ = folder_ + "/opener";
    std::ofstream script(recording_);
    // Quoting "$@" keeps an argument containing blanks on one line, so the log shows how many
    // arguments arrived.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_ << "'; done\n";
    script.close();
    // The script must be executable to be started; 0700 limits it to the test's user.
    ASSERT_EQ(chmod(recording_.c_str(), 0700), 0);
  }
  // Deletes the scripts and the log with the folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Reads the whole log; before any opener has run the file is absent and this yields an empty
  // string.
  std::string opened() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string folder_;
  std::string log_;
  std::string recording_;
};

TEST_F(HandOffOpener, HandsTheTextToTheOpenerAndCancels) {
  auto url = platform::url_from_text("https://example.com/a?b=1#c");
  // false means cancelled; the log shows the opener got one argument, the address text.
  EXPECT_FALSE(navigation_policy_with_opener(*url, platform::OpenerProfile{recording_, ""}));
  EXPECT_EQ(opened(), "https://example.com/a?b=1#c\n");
  // An address that loads starts no opener.
  EXPECT_TRUE(navigation_policy_with_opener(*platform::url_from_text(with_host("https://{}/app/")),
                                            platform::OpenerProfile{recording_, ""}));
  // The log is unchanged, so no opener ran for the loading address.
  EXPECT_EQ(opened(), "https://example.com/a?b=1#c\n");
}

// Three openers: a path that does not exist, a script that writes to stderr and exits 3, and
// /bin/false. Each must still cancel, and nothing may reach the test's stdout or stderr, the
// script's own echo included.
TEST_F(HandOffOpener, AMissingOrFailingOpenerStillCancelsAndSaysNothing) {
  const std::string missing = folder_ + "/nao-existe";
  const std::string failing = folder_ + "/falha";
  {
    // The scope closes the stream, flushing the script before chmod and use.
    std::ofstream script(failing);
    script << "#!/bin/sh\necho falhou >&2\nexit 3\n";
  }
  ASSERT_EQ(chmod(failing.c_str(), 0700), 0);
  for (const std::string& opener : {missing, failing, std::string("/bin/false")}) {
    auto url = platform::url_from_text("mailto:loja@example.com");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(navigation_policy_with_opener(*url, platform::OpenerProfile{opener, ""})) << opener;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << opener;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << opener;
  }
}

}  // namespace
}  // namespace quandor
