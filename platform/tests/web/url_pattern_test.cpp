// URL patterns against the web-platform-tests conformance data (one case per
// entry, with that suite's harness rules), plus the access list's patterns.
#include "platform/url_pattern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/url.hpp"

namespace {

using nlohmann::json;

constexpr const char* kComponentNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// The data holds a few unpaired UTF-16 surrogate escapes ("\uD83D" alone),
// which a strict JSON reader refuses. The URL pattern API takes USVStrings,
// which turn such a surrogate into U+FFFD, so the reader does the same.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at) -> int {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    if (text[i + 1] != 'u') {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    const int unit = hex4(i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = text.compare(i + 6, 2, "\\u") == 0 ? hex4(i + 8) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out += text.substr(i, 2);
    ++i;
  }
  return out;
}

struct Entry {
  std::size_t index = 0;
  json data;
};
void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.data.dump(); }

std::vector<Entry> load_entries() {
  std::ifstream file(std::string(QUANDOR_TESTDATA_DIR) + "/wpt/urlpatterntestdata.json");
  std::vector<Entry> entries;
  if (!file) {
    entries.push_back({0, json{{"missing", true}}});
    return entries;
  }
  std::stringstream buffer;
  buffer << file.rdbuf();
  const json all = json::parse(replace_lone_surrogates(buffer.str()));
  for (std::size_t i = 0; i < all.size(); ++i) entries.push_back({i, all[i]});
  return entries;
}

std::string case_name(const Entry& entry) {
  std::string name = "e" + std::to_string(1000 + entry.index).substr(1);
  std::string text = entry.data.contains("pattern") ? entry.data["pattern"].dump() : "missing";
  std::string tail;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      tail += c;
    } else if (!tail.empty() && tail.back() != '_') {
      tail += '_';
    }
    if (tail.size() >= 40) break;
  }
  while (!tail.empty() && tail.back() == '_') tail.pop_back();
  return tail.empty() ? name : name + "_" + tail;
}

// JavaScript truthiness of an optional string member.
bool truthy(const json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() &&
         !object[key].get<std::string>().empty();
}

platform::UrlPatternInit to_init(const json& object) {
  platform::UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& member) {
    if (object.contains(key)) member = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

std::string component_of(const platform::UrlPatternComponents& c, std::string_view name) {
  if (name == "protocol") return c.protocol;
  if (name == "username") return c.username;
  if (name == "password") return c.password;
  if (name == "hostname") return c.hostname;
  if (name == "port") return c.port;
  if (name == "pathname") return c.pathname;
  if (name == "search") return c.search;
  return c.hash;
}

const platform::UrlPatternComponentResult& component_of(const platform::UrlPatternResult& r, std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// What the URL getters (protocol without ":", search without "?"...) give for a base address.
std::string url_component(const platform::ParsedUrl& url, std::string_view name) {
  if (name == "protocol") return url.scheme;
  if (name == "hostname") return url.host.value_or("");
  if (name == "port") return url.port ? std::to_string(*url.port) : "";
  if (name == "pathname") return url.path;
  if (name == "search") return url.query.value_or("");
  if (name == "hash") return url.fragment.value_or("");
  return "";
}

// The pattern arguments as the constructor's overloads read them.
platform::Result<platform::UrlPattern> construct(const json& args) {
  platform::UrlPatternOptions options;
  auto read_options = [&](const json& value) -> bool {
    if (!value.is_object()) return false;
    if (value.contains("ignoreCase")) options.ignore_case = value["ignoreCase"].get<bool>();
    return true;
  };
  if (args.empty()) return platform::url_pattern_from_init({}, options);
  if (args[0].is_string()) {
    std::optional<std::string> base;
    if (args.size() >= 2 && args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3 && !read_options(args[2])) return platform::fail("options are not a dictionary");
    } else if (args.size() >= 2) {
      // (input, options): a third argument makes it (input, baseURL, options) with a non-string options.
      if (args.size() >= 3 || !read_options(args[1])) return platform::fail("arguments match no constructor");
    }
    const std::string input = args[0].get<std::string>();
    return base ? platform::url_pattern_from_string(input, *base, options)
                : platform::url_pattern_from_string(input, std::nullopt, options);
  }
  if (args.size() >= 2 && args[1].is_string()) return platform::fail("a base URL cannot be given with a dictionary");
  if (args.size() >= 2 && !read_options(args[1])) return platform::fail("options are not a dictionary");
  return platform::url_pattern_from_init(to_init(args[0]), options);
}

platform::Result<std::optional<platform::UrlPatternResult>> exec(const platform::UrlPattern& pattern,
                                                                 const json& inputs) {
  if (inputs.empty()) return platform::url_pattern_exec(pattern, platform::UrlPatternInit{});
  std::optional<std::string> base;
  if (inputs.size() >= 2) base = inputs[1].get<std::string>();
  if (inputs[0].is_string()) {
    const std::string input = inputs[0].get<std::string>();
    return base ? platform::url_pattern_exec(pattern, input, *base) : platform::url_pattern_exec(pattern, input);
  }
  const auto init = to_init(inputs[0]);
  return base ? platform::url_pattern_exec(pattern, init, *base) : platform::url_pattern_exec(pattern, init);
}

bool in_list(const json& entry, const char* list, std::string_view component) {
  if (!entry.contains(list)) return false;
  for (const auto& item : entry[list]) {
    if (item.get<std::string>() == component) return true;
  }
  return false;
}

class UrlPatternWpt : public ::testing::TestWithParam<Entry> {};

TEST_P(UrlPatternWpt, Entry) {
  const json& e = GetParam().data;
  ASSERT_FALSE(e.contains("missing")) << "no conformance data under " << QUANDOR_TESTDATA_DIR;
  SCOPED_TRACE(e.dump());
  const json& args = e["pattern"];
  auto pattern = construct(args);
  if (e.contains("expected_obj") && e["expected_obj"] == "error") {
    EXPECT_FALSE(pattern.has_value()) << "the pattern was accepted";
    return;
  }
  ASSERT_TRUE(pattern.has_value()) << pattern.error();

  // The component pattern strings, filled in as the suite's harness does when the entry leaves them out.
  const json expected_obj = e.contains("expected_obj") ? e["expected_obj"] : json::object();
  std::optional<platform::ParsedUrl> base;
  if (!args.empty() && truthy(args[0], "baseURL")) {
    auto parsed = platform::url_from_text(args[0]["baseURL"].get<std::string>());
    if (parsed) base = *parsed;
  } else if (args.size() > 1 && args[1].is_string()) {
    auto parsed = platform::url_from_text(args[1].get<std::string>());
    if (parsed) base = *parsed;
  }
  const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  const auto components = platform::url_pattern_components(*pattern);
  const bool object_pattern = !args.empty() && args[0].is_object();
  for (const char* name : kComponentNames) {
    std::string expected;
    if (expected_obj.contains(name)) {
      expected = expected_obj[name].get<std::string>();
    } else if (in_list(e, "exactly_empty_components", name)) {
      expected = "";
    } else if (object_pattern && truthy(args[0], name)) {
      expected = args[0][name].get<std::string>();
    } else if (object_pattern && [&] {
                 for (const auto& c : earlier.at(name)) {
                   if (args[0].contains(c)) return true;
                 }
                 return false;
               }()) {
      expected = "*";
    } else if (base && std::string_view(name) != "username" && std::string_view(name) != "password") {
      expected = url_component(*base, name);
    } else {
      expected = "*";
    }
    EXPECT_EQ(component_of(components, name), expected) << "pattern string of " << name;
  }

  if (!e.contains("inputs")) return;
  const json& inputs = e["inputs"];
  auto result = exec(*pattern, inputs);
  if (e.contains("expected_match") && e["expected_match"] == "error") {
    EXPECT_FALSE(result.has_value()) << "the inputs were accepted";
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  if (!e.contains("expected_match") || e["expected_match"].is_null()) {
    EXPECT_FALSE(result->has_value()) << "matched";
    return;
  }
  ASSERT_TRUE(result->has_value()) << "did not match";
  const json& expected_match = e["expected_match"];
  for (const char* name : kComponentNames) {
    json expected = expected_match.contains(name) ? expected_match[name] : json::object();
    if (!expected_match.contains(name)) {
      expected["input"] = "";
      expected["groups"] = json::object();
      if (!in_list(e, "exactly_empty_components", name)) expected["groups"]["0"] = "";
    }
    const auto& actual = component_of(**result, name);
    EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << "input of " << name;
    std::map<std::string, std::optional<std::string>> groups;
    for (const auto& [key, value] : expected["groups"].items()) {
      groups[key] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    EXPECT_EQ(actual.groups, groups) << "groups of " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternWpt, ::testing::ValuesIn(load_entries()),
                         [](const auto& info) { return case_name(info.param); });

// The closing count of the conformance cases.
class WptSummary : public ::testing::Environment {
 public:
  void TearDown() override {
    int passed = 0, failed = 0;
    const auto* unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
      const auto* suite = unit->GetTestSuite(s);
      if (std::string_view(suite->name()) != "Wpt/UrlPatternWpt") continue;
      for (int t = 0; t < suite->total_test_count(); ++t) {
        const auto* info = suite->GetTestInfo(t);
        if (!info->should_run()) continue;
        (info->result()->Passed() ? passed : failed)++;
      }
    }
    std::printf("urlpatterntestdata: %d passed, %d failed\n", passed, failed);
  }
};
const auto* const kSummary = ::testing::AddGlobalTestEnvironment(new WptSummary);

// The access list's patterns: "https://" + host + "/*".
struct AccessRow {
  const char* name;
  const char* pattern;
  const char* address;
  bool matches;
};

class AccessUrlPattern : public ::testing::TestWithParam<AccessRow> {};

TEST_P(AccessUrlPattern, MatchesOnlyTheOriginOnItsDefaultPort) {
  const AccessRow& row = GetParam();
  auto pattern = platform::access_url_pattern(row.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  auto url = platform::url_from_text(row.address);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(platform::url_pattern_test(*pattern, *url), row.matches);
  // The same answer as matching the address text by the standard.
  auto exec = platform::url_pattern_exec(*pattern, row.address);
  ASSERT_TRUE(exec.has_value());
  EXPECT_EQ(exec->has_value(), row.matches);
}

constexpr const char* kService = "https://vorlix.com.br/*";
constexpr const char* kServiceWww = "https://www.vorlix.com.br/*";

INSTANTIATE_TEST_SUITE_P(
    Rows, AccessUrlPattern,
    ::testing::Values(AccessRow{"Root", kService, "https://vorlix.com.br/", true},
                      AccessRow{"NoPath", kService, "https://vorlix.com.br", true},
                      AccessRow{"PathQueryFragment", kService, "https://vorlix.com.br/app/x?y=1&z#top", true},
                      AccessRow{"ExplicitDefaultPort", kService, "https://vorlix.com.br:443/app/", true},
                      AccessRow{"UserInfo", kService, "https://ana:segredo@vorlix.com.br/app/", true},
                      AccessRow{"UpperCaseHost", kService, "https://VORLIX.Com.BR/app/", true},
                      AccessRow{"OtherSubdomain", kService, "https://loja.vorlix.com.br/app/", false},
                      AccessRow{"WwwOnBarePattern", kService, "https://www.vorlix.com.br/app/", false},
                      AccessRow{"PlainHttp", kService, "http://vorlix.com.br/app/", false},
                      AccessRow{"OtherPort", kService, "https://vorlix.com.br:8443/app/", false},
                      AccessRow{"TrailingDotHost", kService, "https://vorlix.com.br./app/", false},
                      AccessRow{"HostAsSuffix", kService, "https://vorlix.com.br.example.net/", false},
                      AccessRow{"HostInPath", kService, "https://example.net/vorlix.com.br/", false},
                      AccessRow{"WwwRoot", kServiceWww, "https://www.vorlix.com.br/", true},
                      AccessRow{"WwwQuery", kServiceWww, "https://www.vorlix.com.br/app/?a=b#c", true},
                      AccessRow{"BareOnWwwPattern", kServiceWww, "https://vorlix.com.br/app/", false},
                      AccessRow{"WwwOtherPort", kServiceWww, "https://www.vorlix.com.br:8443/", false},
                      AccessRow{"WwwPlainHttp", kServiceWww, "http://www.vorlix.com.br/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessUrlPatternDefaults, FillsWildcardsAndTheDefaultPort) {
  struct Row {
    const char* text;
    platform::UrlPatternComponents expected;
  };
  const Row rows[] = {
      {"https://vorlix.com.br/*", {"https", "*", "*", "vorlix.com.br", "", "/*", "*", "*"}},
      {"https://vorlix.com.br", {"https", "*", "*", "vorlix.com.br", "", "*", "*", "*"}},
      {"https://vorlix.com.br/", {"https", "*", "*", "vorlix.com.br", "", "*", "*", "*"}},
      {"https://vorlix.com.br/?#", {"https", "*", "*", "vorlix.com.br", "", "*", "*", "*"}},
      {"https://vorlix.com.br/app?q=1#f", {"https", "*", "*", "vorlix.com.br", "", "/app", "q=1", "f"}},
      {"https://vorlix.com.br:8443/", {"https", "*", "*", "vorlix.com.br", "8443", "*", "*", "*"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto pattern = platform::access_url_pattern(row.text);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    const auto c = platform::url_pattern_components(*pattern);
    EXPECT_EQ(c.protocol, row.expected.protocol);
    EXPECT_EQ(c.username, row.expected.username);
    EXPECT_EQ(c.password, row.expected.password);
    EXPECT_EQ(c.hostname, row.expected.hostname);
    EXPECT_EQ(c.port, row.expected.port);
    EXPECT_EQ(c.pathname, row.expected.pathname);
    EXPECT_EQ(c.search, row.expected.search);
    EXPECT_EQ(c.hash, row.expected.hash);
  }
  EXPECT_FALSE(platform::access_url_pattern("/relative/*").has_value());
  EXPECT_FALSE(platform::access_url_pattern("https://bad host/*").has_value());
}

// A compiled pattern is shared read-only: matching from several threads at once gives the same groups.
TEST(UrlPatternThreads, SharedPatternMatchesConcurrently) {
  auto pattern = platform::url_pattern_from_string("https://:sub.example.com/:kind(a|b)/:id(\\d+)");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string id = std::to_string(t * 1000 + i);
        auto r = platform::url_pattern_exec(*pattern, "https://s" + std::to_string(t) + ".example.com/b/" + id);
        if (!r || !r->has_value() || (*r)->pathname.groups.at("id") != id ||
            (*r)->hostname.groups.at("sub") != "s" + std::to_string(t)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
