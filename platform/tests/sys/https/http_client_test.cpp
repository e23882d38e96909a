// The HTTP client against a real HTTPS server on loopback with a test CA.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/http.hpp"
#include "stand_in_process.hpp"

namespace {

using platform::HttpClientOptions;
using platform::HttpFailure;
using platform::HttpResponseStart;

const std::string kHost = "service.example.test";
const std::string kOther = "cdn.example.test";

// Byte i is (i * 7 + 3) % 251, so bytes 0, 1 and 36 are 3, 10 and 4. The sequence repeats every
// 251 bytes, and since 251 divides no power of two, a dropped or repeated block of such a size
// shifts the pattern and the comparison fails.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>((i * 7 + 3) % 251);
  }
  return out;
}

class HttpClient : public ::testing::Test {
 protected:
  // One server serves the whole suite; it is created before the first test and deleted after the
  // last.
  static void SetUpTestSuite() { server_ = new quandor::testing::StandIn({kHost, kOther}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static HttpClientOptions options() {
    HttpClientOptions o;
    o.ca_file = server_->ca_file();
    o.resolve = server_->resolve_entries();
    // Long enough that a loaded machine's pauses never pass for a stall;
    // the rows about stalls set their own short limit.
    o.stall_timeout_seconds = 30;
    return o;
  }
  static HttpClientOptions stalling_options() {
    HttpClientOptions o = options();
    o.stall_timeout_seconds = 2;
    return o;
  }
  static platform::ParsedUrl address(const std::string& path, const std::string& host = kHost) {
    auto url = platform::url_from_text(server_->url(host, path));
    EXPECT_TRUE(url.has_value());
    return *url;
  }

  struct Fetched {
    std::expected<void, platform::HttpError> result;
    std::string body;
    std::optional<HttpResponseStart> start;
    int starts = 0;
  };
  // The reader always returns true, so the whole body is taken; starts counts how many times the
  // start callback runs.
  static Fetched fetch(const std::string& path, HttpClientOptions o = options()) {
    Fetched out;
    out.result = platform::web_get(
        address(path),
        [&](const HttpResponseStart& s) {
          out.start = s;
          ++out.starts;
        },
        [&](std::string_view piece) {
          out.body += piece;
          return true;
        },
        o);
    return out;
  }
  // "/__requests" answers with JSON rows whose second element is a request path.
  static std::vector<std::string> requested_paths() {
    auto fetched = fetch("/__requests");
    std::vector<std::string> paths;
    for (const auto& row : nlohmann::json::parse(fetched.body)) {
      paths.push_back(row[1].get<std::string>());
    }
    return paths;
  }
  // The server is shared, so each test marks its paths with its own query text and counts only
  // paths that hold it.
  static std::size_t count_requests(std::string_view marker) {
    std::size_t n = 0;
    for (const auto& path : requested_paths()) {
      n += path.find(marker) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  static inline quandor::testing::StandIn* server_ = nullptr;
};

struct Row {
  const char* name;
  std::string path;
  std::optional<HttpFailure> failure;  // none: success
  std::size_t body_bytes = 0;          // on success: the decoded body is this much of the pattern
  std::string message_part;            // on failure: a piece of the message
  bool stalls = false;                 // the server goes quiet: the short stall limit applies
};

class HttpClientRows : public HttpClient, public ::testing::WithParamInterface<Row> {};

TEST_P(HttpClientRows, AnswersAsExpected) {
  const Row& row = GetParam();
  auto started = std::chrono::steady_clock::now();
  auto fetched = fetch(row.path, row.stalls ? stalling_options() : options());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!row.failure) {
    ASSERT_TRUE(fetched.result.has_value()) << fetched.result.error().message;
    EXPECT_EQ(fetched.body.size(), row.body_bytes);
    // EXPECT_TRUE on == keeps a failure from printing bodies of up to 500,000 bytes.
    EXPECT_TRUE(fetched.body == pattern(row.body_bytes));
    EXPECT_EQ(fetched.starts, 1);  // only the final answer starts a body
  } else {
    ASSERT_FALSE(fetched.result.has_value());
    EXPECT_EQ(fetched.result.error().kind, *row.failure) << fetched.result.error().message;
    EXPECT_NE(fetched.result.error().message.find(row.message_part), std::string::npos)
        << fetched.result.error().message;
  }
  // The stall rows use a 2-second limit while the server waits 20 seconds, so each must end well
  // within 30 seconds.
  EXPECT_LT(seconds, 30.0);  // a stall ends on the short limit, not the server's sleep
}

// Four redirects are followed and a fifth is refused. In the cut rows the server stops after
// 30,000 of 100,000 announced bytes, so the message names the 70,000 missing; cut at once, all
// 100,000 are missing.
INSTANTIATE_TEST_SUITE_P(
    Https, HttpClientRows,
    ::testing::Values(
        Row{"length_announced", "/bytes/100000", {}, 100000, ""}, Row{"chunked", "/chunked/300001", {}, 300001, ""},
        Row{"gzip_decoded", "/gzip/500000", {}, 500000, ""}, Row{"x_gzip_decoded", "/xgzip/500000", {}, 500000, ""},
        Row{"redirect_to_other_host", "/to/" + kOther + "/bytes/1000", {}, 1000, ""},
        Row{"four_redirects_followed", "/chain/4/bytes/1000", {}, 1000, ""},
        Row{"not_found", "/status/404", HttpFailure::request, 0, "404"},
        Row{"server_error", "/status/500", HttpFailure::request, 0, "500"},
        Row{"redirect_to_http", "/to-http/bytes/1000", HttpFailure::request, 0, "not https: http://"},
        Row{"five_redirects_refused", "/chain/5/bytes/1000", HttpFailure::request, 0, "too many redirects"},
        Row{"cut_before_announced_length", "/cut/100000/30000", HttpFailure::read, 0, "70000"},
        Row{"cut_right_after_headers", "/cut/100000/0", HttpFailure::read, 0, "100000"},
        Row{"stall_before_answer", "/stall-head/20", HttpFailure::request, 0, "sent nothing for 2 seconds", true},
        Row{"stall_in_body", "/stall-body/100000/5000/20", HttpFailure::read, 0, "sent nothing for 2 seconds", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Statuses below 400 that are no redirect are final answers, "location" or not.
class FinalAnswers : public HttpClient, public ::testing::WithParamInterface<long> {};

// 304 carries no body, and the other codes answer with the text "not a redirect".
TEST_P(FinalAnswers, AreNotFollowed) {
  const long code = GetParam();
  const std::string marker = "mark=final" + std::to_string(code);
  auto fetched = fetch("/final/" + std::to_string(code) + "/bytes/1000?" + marker);
  ASSERT_TRUE(fetched.result.has_value()) << fetched.result.error().message;
  ASSERT_TRUE(fetched.start);
  EXPECT_EQ(fetched.start->status, code);
  EXPECT_EQ(fetched.body, code == 304 ? "" : "not a redirect");
  EXPECT_EQ(count_requests(marker), 1u);  // the location was not fetched
}

INSTANTIATE_TEST_SUITE_P(Https, FinalAnswers, ::testing::Values(300L, 304L, 305L, 306L));

TEST_F(HttpClient, EveryRedirectStatusIsFollowed) {
  for (long code : {301L, 302L, 303L, 307L, 308L}) {
    // The stand-in's "final" route names the location; a redirect status goes there.
    auto fetched = fetch("/final/" + std::to_string(code) + "/bytes/1000");
    ASSERT_TRUE(fetched.result.has_value()) << code << ": " << fetched.result.error().message;
    EXPECT_TRUE(fetched.body == pattern(1000)) << code;
  }
}

// Setting the stall limit to 600 and the low-speed time to 0 lifts both limits, so a short run can
// only mean the redirect's body was not waited for.
TEST_F(HttpClient, RedirectBodyIsNeverRead) {
  // That body trickles for hours; the call goes on to the location at once.
  auto o = options();
  o.stall_timeout_seconds = 600;
  o.low_speed_seconds = 0;
  auto started = std::chrono::steady_clock::now();
  auto fetched = fetch("/slow-redirect/bytes/1000", o);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(fetched.result.has_value()) << fetched.result.error().message;
  EXPECT_TRUE(fetched.body == pattern(1000));
  EXPECT_LT(seconds, 30.0);
}

TEST_F(HttpClient, TrickleBelowTheLowSpeedLimitEndsTheCall) {
  auto o = options();
  o.stall_timeout_seconds = 30;  // bytes keep coming, so this rule never fires
  o.low_speed_bytes_per_second = 20'000;
  o.low_speed_seconds = 2;
  // 1,000 bytes every 0.1 seconds is about 10,000 a second, half the 20,000 limit, so the call
  // fails after 2 seconds with part of the body; 15,000 bytes every 0.1 seconds is about 150,000 a
  // second and passes.
  auto slow = fetch("/trickle/200000/1000/0.1", o);  // about 10,000 bytes a second
  ASSERT_FALSE(slow.result.has_value());
  EXPECT_EQ(slow.result.error().kind, HttpFailure::read);
  EXPECT_EQ(slow.result.error().message, "the server sent fewer than 20000 bytes per second for 2 seconds");
  EXPECT_GT(slow.body.size(), 0u);
  EXPECT_LT(slow.body.size(), 200'000u);

  auto fast = fetch("/trickle/150000/15000/0.1", o);  // about 150,000 bytes a second
  ASSERT_TRUE(fast.result.has_value()) << fast.result.error().message;
  EXPECT_TRUE(fast.body == pattern(150'000));
}

TEST_F(HttpClient, SendsOnlyItsOwnAgentAcceptAndGzip) {
  auto fetched = fetch("/echo-headers");
  ASSERT_TRUE(fetched.result.has_value()) << fetched.result.error().message;
  auto headers = nlohmann::json::parse(fetched.body);
  EXPECT_EQ(headers.value("user-agent", ""), platform::http_client_agent());
  EXPECT_TRUE(platform::http_client_agent().starts_with("libcurl/"));
  EXPECT_EQ(headers.value("accept", ""), "*/*");
  EXPECT_EQ(headers.value("accept-encoding", ""), "gzip");
  std::set<std::string> names;
  for (const auto& [name, value] : headers.items()) {
    names.insert(name);
  }
  // The echoed headers must hold exactly these four names and none other.
  EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept", "accept-encoding"}));
}

TEST_F(HttpClient, CountsRequestsOfRedirectChains) {
  ASSERT_TRUE(fetch("/chain/4/bytes/10?mark=four").result.has_value());
  EXPECT_EQ(count_requests("mark=four"), 5u);  // four redirects, five requests
  ASSERT_FALSE(fetch("/chain/5/bytes/10?mark=five").result.has_value());
  EXPECT_EQ(count_requests("mark=five"), 5u);  // the fifth redirect is not followed
  ASSERT_FALSE(fetch("/to-http/bytes/10?mark=plain").result.has_value());
  EXPECT_EQ(count_requests("mark=plain"), 1u);
}

TEST_F(HttpClient, StartTellsLengthAndEncoding) {
  auto plain = fetch("/bytes/12345");
  ASSERT_TRUE(plain.start);
  EXPECT_EQ(plain.start->status, 200);
  EXPECT_EQ(plain.start->content_length, 12345u);
  EXPECT_FALSE(plain.start->encoded);
  auto packed = fetch("/gzip/12345");
  ASSERT_TRUE(packed.start);
  EXPECT_TRUE(packed.start->encoded);
}

// Returning false once a million bytes have been seen ends the transfer without an error; the
// piece that crossed the mark is counted before false is returned.
TEST_F(HttpClient, ReaderCanStopWithoutError) {
  std::size_t seen = 0;
  auto result = platform::web_get(
      address("/bytes/50000000"),
      [&](std::string_view piece) {
        seen += piece.size();
        return seen < 1'000'000;
      },
      options());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_GE(seen, 1'000'000u);
  EXPECT_LT(seen, 50'000'000u);
}

// Without the test CA the server's certificate cannot be verified, so the request fails and no
// body arrives.
TEST_F(HttpClient, TrustsOnlyTheSystemStoreByDefault) {
  auto o = options();
  o.ca_file.reset();
  auto fetched = fetch("/bytes/10", o);
  ASSERT_FALSE(fetched.result.has_value());
  EXPECT_EQ(fetched.result.error().kind, HttpFailure::request);
  EXPECT_TRUE(fetched.body.empty());
}

TEST_F(HttpClient, ReadsNoProxyVariable) {
  // A proxy that does not exist: reading any of these would make the call fail.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  // The variables are removed before the asserts so that a failure leaves no proxy setting behind
  // for later tests.
  auto fetched = fetch("/bytes/1000");
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  EXPECT_TRUE(fetched.result.has_value()) << fetched.result.error().message;
}

// The address parses, but web_get refuses it as a request failure because its scheme is http.
TEST_F(HttpClient, RefusesPlainHttpAddresses) {
  auto url = platform::url_from_text("http://" + kHost + ":" + std::to_string(server_->port()) + "/bytes/10");
  ASSERT_TRUE(url);
  auto result = platform::web_get(
      *url, [](std::string_view) { return true; }, options());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpFailure::request);
}

}  // namespace
