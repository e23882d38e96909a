// The URL parser against the web-platform-tests URL parsing data, one case
// per entry, plus the setters that other parts build on and large inputs.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../../web/url_api.hpp"
#include "../../web/url_record.hpp"
#include "platform/url.hpp"

namespace {

using platform::detail::UrlRecord;
using platform::detail::UrlState;

struct DataCase {
  std::size_t index;
  nlohmann::json entry;
};

std::string data_path() { return std::string(QUANDOR_TESTDATA_DIR) + "/wpt/urltestdata.json"; }

std::vector<DataCase> load_cases() {
  std::vector<DataCase> cases;
  std::ifstream file(data_path());
  if (!file) return cases;
  const nlohmann::json data = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (!data.is_array()) return cases;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i].is_object()) cases.push_back({i, data[i]});  // strings are comments
  }
  return cases;
}

std::string case_name(const testing::TestParamInfo<DataCase>& info) {
  std::string name = "entry" + std::to_string(info.param.index) + "_";
  const std::string input = info.param.entry.value("input", "");
  for (char c : input) {
    if (name.size() > 48) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name.push_back(c);
  }
  return name;
}

std::optional<std::string> text_field(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

class UrlTestData : public testing::TestWithParam<DataCase> {};

// Parses `input` against `base` (a URL text or none) with the record API and
// with the seam's API, which must agree.
std::optional<UrlRecord> parse_both(const std::string& input, const std::optional<std::string>& base) {
  UrlRecord base_record;
  const UrlRecord* base_pointer = nullptr;
  std::optional<platform::ParsedUrl> base_parsed;
  if (base) {
    EXPECT_TRUE(platform::detail::basic_url_parse(*base, nullptr, base_record)) << "base " << *base;
    base_pointer = &base_record;
    auto parsed = platform::url_from_text(*base);
    EXPECT_TRUE(parsed.has_value());
    if (parsed) base_parsed = *parsed;
  }
  UrlRecord record;
  const bool ok = platform::detail::basic_url_parse(input, base_pointer, record);
  const auto seam = base_parsed ? platform::url_from_text(input, *base_parsed) : platform::url_from_text(input);
  EXPECT_EQ(ok, seam.has_value()) << "the seam's parser disagrees";
  if (ok && seam) {
    EXPECT_EQ(seam->href, platform::detail::serialize_url(record));
  }
  if (!ok) return std::nullopt;
  return record;
}

bool check_entry(const nlohmann::json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  const std::optional<std::string> base = text_field(entry, "base");
  const auto url = parse_both(input, base);
  if (entry.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed to " << (url ? platform::detail::serialize_url(*url) : "");
    // The input must still parse against some base of the kind the entry names.
    const std::string relative_to = entry.value("relativeTo", "");
    if (relative_to == "non-opaque-path-base" || relative_to == "any-base") {
      bool parses = false;
      for (const char* base_text : {"http://example.org/foo/bar", "https://example.org/foo/bar", "file:///C:/dir/file",
                                    "sc://example.org/foo/bar"}) {
        UrlRecord base_record;
        UrlRecord relative;
        parses = parses || (platform::detail::basic_url_parse(base_text, nullptr, base_record) &&
                            platform::detail::basic_url_parse(input, &base_record, relative));
      }
      EXPECT_TRUE(parses) << "refused against every hierarchical base";
    }
    if (relative_to == "any-base") {
      EXPECT_TRUE(parse_both(input, std::string("sc:x")).has_value());
    }
    return !url.has_value();
  }
  if (!url) {
    ADD_FAILURE() << "refused, expected " << entry.value("href", "");
    return false;
  }
  namespace d = platform::detail;
  const std::vector<std::pair<const char*, std::string>> got = {
      {"href", d::url_href(*url)},      {"protocol", d::url_protocol(*url)}, {"username", url->username},
      {"password", url->password},      {"host", d::url_host_text(*url)},    {"hostname", d::url_hostname(*url)},
      {"port", d::url_port_text(*url)}, {"pathname", d::url_pathname(*url)}, {"search", d::url_search(*url)},
      {"hash", d::url_hash(*url)},      {"origin", d::url_origin_of(*url)},
  };
  bool all_equal = true;
  for (const auto& [key, value] : got) {
    const auto expected = text_field(entry, key);
    if (!expected) continue;
    EXPECT_EQ(value, *expected) << key;
    all_equal = all_equal && value == *expected;
  }
  // A serialization parses back to itself.
  UrlRecord again;
  EXPECT_TRUE(d::basic_url_parse(d::url_href(*url), nullptr, again));
  EXPECT_EQ(d::url_href(again), d::url_href(*url));
  return all_equal;
}

TEST_P(UrlTestData, MatchesExpectedComponents) { check_entry(GetParam().entry); }

INSTANTIATE_TEST_SUITE_P(Urltestdata, UrlTestData, testing::ValuesIn(load_cases()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlTestData);

TEST(UrlTestDataFile, IsPresent) { EXPECT_FALSE(load_cases().empty()) << "no entries read from " << data_path(); }

// Prints the closing count of the data-driven cases.
class DataSummary : public testing::Environment {
 public:
  void TearDown() override {
    int passed = 0;
    int failed = 0;
    const auto* unit = testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
      const auto* suite = unit->GetTestSuite(i);
      if (std::string(suite->name()).find("Urltestdata") == std::string::npos) continue;
      for (int j = 0; j < suite->total_test_count(); ++j) {
        const auto* info = suite->GetTestInfo(j);
        if (!info->should_run()) continue;
        if (info->result()->Passed()) {
          ++passed;
        } else {
          ++failed;
        }
      }
    }
    std::printf("urltestdata: %d passed, %d failed\n", passed, failed);
  }
};

[[maybe_unused]] const auto* const kSummary = testing::AddGlobalTestEnvironment(new DataSummary);

// The setters, as URL Pattern's canonicalization and the URL API use them.
struct SetterCase {
  const char* name;
  const char* href;
  bool (*setter)(UrlRecord&, std::string_view);
  const char* value;
  bool accepted;
  const char* expected_href;
};

class UrlSetters : public testing::TestWithParam<SetterCase> {};

TEST_P(UrlSetters, ApplyLikeTheUrlApi) {
  const auto& c = GetParam();
  UrlRecord url;
  ASSERT_TRUE(platform::detail::basic_url_parse(c.href, nullptr, url));
  EXPECT_EQ(c.setter(url, c.value), c.accepted);
  EXPECT_EQ(platform::detail::serialize_url(url), c.expected_href);
}

namespace d = platform::detail;
const SetterCase kSetterCases[] = {
    {"ProtocolSpecialToSpecial", "http://a.test:443/p", d::set_protocol, "https", true, "https://a.test/p"},
    {"ProtocolSpecialToNonSpecialRefused", "http://a.test/", d::set_protocol, "sc", false, "http://a.test/"},
    {"ProtocolNonSpecialToSpecialRefused", "sc://a.test/", d::set_protocol, "http", false, "sc://a.test/"},
    {"ProtocolToFileWithPortRefused", "http://a.test:8080/", d::set_protocol, "file", false, "http://a.test:8080/"},
    {"ProtocolFromFileWithEmptyHostRefused", "file:///x", d::set_protocol, "http", false, "file:///x"},
    {"ProtocolStopsAtColon", "http://a.test/", d::set_protocol, "wss:rest", true, "wss://a.test/"},
    {"ProtocolInvalidCharacter", "http://a.test/", d::set_protocol, "ht tp", false, "http://a.test/"},
    {"HostWithPort", "http://a.test/p", d::set_host, "b.test:81", true, "http://b.test:81/p"},
    {"HostKeepsPortWhenNoneGiven", "http://a.test:81/p", d::set_host, "b.test", true, "http://b.test:81/p"},
    {"HostEmptyRefusedForSpecial", "http://a.test/", d::set_host, "", false, "http://a.test/"},
    {"HostStopsAtPath", "http://a.test/p", d::set_host, "b.test/x", true, "http://b.test/p"},
    {"HostnameRefusesPort", "http://a.test/", d::set_hostname, "b.test:81", false, "http://a.test/"},
    {"HostnameOnOpaquePathIgnored", "sc:opaque", d::set_hostname, "b.test", false, "sc:opaque"},
    {"HostFileLocalhostBecomesEmpty", "file://a.test/x", d::set_host, "localhost", true, "file:///x"},
    {"PortDefaultBecomesNull", "https://a.test:8443/", d::set_port, "443", true, "https://a.test/"},
    {"PortTrailingTextIgnored", "http://a.test/", d::set_port, "8080stuff", true, "http://a.test:8080/"},
    {"PortNonNumericRefused", "http://a.test:81/", d::set_port, "x81", false, "http://a.test:81/"},
    {"PortOutOfRangeRefused", "http://a.test/", d::set_port, "65536", false, "http://a.test/"},
    {"PortOnFileRefused", "file://h/x", d::set_port, "81", false, "file://h/x"},
    {"PathnameReplaced", "http://a.test/old?q", d::set_pathname, "new/../n e", true, "http://a.test/n%20e?q"},
    {"PathnameKeepsQuestionMark", "http://a.test/", d::set_pathname, "a?b#c", true, "http://a.test/a%3Fb%23c"},
    {"SearchEncoded", "http://a.test/p#f", d::set_search, "?a b'", true, "http://a.test/p?a%20b%27#f"},
    {"SearchEmptyRemoves", "http://a.test/p?q", d::set_search, "", true, "http://a.test/p"},
    {"SearchKeepsHash", "sc://a/p", d::set_search, "x#y'", true, "sc://a/p?x%23y'"},
    {"EmptyHashDropsOpaquePathSpaces", "sc:a  #f", d::set_hash, "", true, "sc:a"},
    {"HashEncoded", "http://a.test/p", d::set_hash, "#a`b", true, "http://a.test/p#a%60b"},
    {"UsernameEncoded", "http://a.test/", d::set_username, "us:er", true, "http://us%3Aer@a.test/"},
    {"PasswordEncoded", "http://u@a.test/", d::set_password, "p@ss", true, "http://u:p%40ss@a.test/"},
    {"UsernameOnFileRefused", "file:///x", d::set_username, "u", false, "file:///x"},
};

INSTANTIATE_TEST_SUITE_P(Table, UrlSetters, testing::ValuesIn(kSetterCases),
                         [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

TEST(UrlStateOverride, NonSpecialPathStartOnNullHostAddsEmptySegment) {
  UrlRecord url;
  ASSERT_TRUE(d::basic_url_parse("sc:/a", nullptr, url));
  url.path.clear();
  EXPECT_TRUE(d::basic_url_parse("", nullptr, url, UrlState::path_start));
  EXPECT_EQ(d::serialize_url(url), "sc:/");
}

TEST(UrlParser, BaseIsTakenFromItsSerialization) {
  auto base = platform::url_from_text("https://a.test/dir/page?x#y");
  ASSERT_TRUE(base.has_value());
  auto url = platform::url_from_text("../up?q=1", *base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href, "https://a.test/up?q=1");
  platform::ParsedUrl broken;
  broken.href = "not a url";
  EXPECT_FALSE(platform::url_from_text("x", broken).has_value());
}

TEST(UrlParser, ParsedFieldsFollowTheSerialization) {
  auto url = platform::url_from_text("HTTPS://User:Pa%20ss@EXAMPLE.com:443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pa%20ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->href, "https://User:Pa%20ss@example.com/a/c?q=1#frag");
  EXPECT_EQ(platform::url_origin(*url), "https://example.com");

  auto mail = platform::url_from_text("mailto:someone@example.com");
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->host, std::nullopt);
  EXPECT_TRUE(mail->opaque_path);
  EXPECT_EQ(mail->path, "someone@example.com");
  EXPECT_EQ(platform::url_origin(*mail), "null");

  auto v6 = platform::url_from_text("http://[0:0:0:0:0:ffff:c000:0280]:8080/");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->host, "[::ffff:c000:280]");
  EXPECT_EQ(v6->port, 8080);
}

// Inputs that would take quadratic time or overflow a naive parser finish
// (the test's time limit catches a hang) and give the standard's answer.
TEST(UrlParser, LargeInputs) {
  const std::string dots(200000, '.');
  EXPECT_TRUE(platform::url_from_text("http://a" + dots + "/").has_value());
  EXPECT_FALSE(platform::url_from_text("http://" + dots + "1/").has_value());

  std::string climbing = "http://a.test/";
  for (int i = 0; i < 100000; ++i) climbing += "../";
  auto up = platform::url_from_text(climbing + "x");
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->href, "http://a.test/x");

  std::string deep = "http://a.test";
  for (int i = 0; i < 100000; ++i) deep += "/s";
  EXPECT_TRUE(platform::url_from_text(deep).has_value());

  EXPECT_FALSE(platform::url_from_text("http://" + std::string(100000, '9') + "/").has_value());
  EXPECT_FALSE(platform::url_from_text("http://0x" + std::string(100000, 'f') + "/").has_value());
  auto zeros = platform::url_from_text("http://0x" + std::string(100000, '0') + "1/");
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros->host, "0.0.0.1");
  auto port = platform::url_from_text("http://a.test:" + std::string(100000, '0') + "81/");
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->port, 81);

  EXPECT_TRUE(platform::url_from_text("http://" + std::string(100000, '@') + "a.test/").has_value());
  EXPECT_TRUE(platform::url_from_text("http://" + std::string(100000, ':') + "@a.test/").has_value());
  EXPECT_FALSE(platform::url_from_text("http://[" + std::string(100000, ':') + "]/").has_value());

  std::string labels = "http://";
  for (int i = 0; i < 20000; ++i) labels += "\xC3\xA4.";
  EXPECT_TRUE(platform::url_from_text(labels + "test/").has_value());
  EXPECT_FALSE(platform::url_from_text("http://xn--" + std::string(100000, 'a') + "/").has_value());
  EXPECT_TRUE(platform::url_from_text("sc:" + std::string(200000, ' ') + "x").has_value());
  EXPECT_TRUE(
      platform::url_from_text(std::string(100000, '\t') + "http://a.test/" + std::string(100000, '\n')).has_value());
}

}  // namespace
