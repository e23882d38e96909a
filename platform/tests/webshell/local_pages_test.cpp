// The asset server's lookup order and content types, on a small table.
#include <gtest/gtest.h>

#include <array>

#include "platform/local_pages.hpp"

namespace {

// Brotli streams of "<p>raiz</p>", "<p>app</p>", "<p>docs</p>" and "body{}".
constexpr std::array<std::uint8_t, 15> kRoot = {0x0f, 0x05, 0x80, 0x3c, 0x70, 0x3e, 0x72, 0x61,
                                                0x69, 0x7a, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
constexpr std::array<std::uint8_t, 14> kApp = {0x8f, 0x04, 0x80, 0x3c, 0x70, 0x3e, 0x61,
                                               0x70, 0x70, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
constexpr std::array<std::uint8_t, 15> kDocs = {0x0f, 0x05, 0x80, 0x3c, 0x70, 0x3e, 0x64, 0x6f,
                                                0x63, 0x73, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
constexpr std::array<std::uint8_t, 10> kStyle = {0x8f, 0x02, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x7b, 0x7d, 0x03};

// Builds a fresh table for each call, holding the compressed bodies keyed by absolute path; the
// rows below expect the "/index.html" entry for the bare origin, for unknown paths and for any
// other host.
platform::AssetTable table() {
  platform::AssetTable t;
  t.pages.emplace("/index.html", kRoot);
  t.pages.emplace("/app.html", kApp);
  t.pages.emplace("/docs/index.html", kDocs);
  t.pages.emplace("/css/site.css", kStyle);
  return t;
}

struct Row {
  std::string name;
  std::string uri;
  std::string body;
  std::string type;
};

class LookupOrder : public testing::TestWithParam<Row> {};

// Every row must answer 200, and the row's name says which candidate was picked: "/app" has no
// entry of its own, so it is served from "/app.html", and "/docs/" adds "index.html".
TEST_P(LookupOrder, FirstCandidateThatGivesBytes) {
  auto answer = platform::serve_local_page(table(), GetParam().uri);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, GetParam().body);
  EXPECT_EQ(answer.content_type, GetParam().type);
}

// The last argument makes each row's name the test's name, so the names must stay unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, LookupOrder,
    testing::Values(Row{"bare_origin", "webshell://localhost", "<p>raiz</p>", "text/html"},
                    Row{"path_itself", "webshell://localhost/app.html", "<p>app</p>", "text/html"},
                    Row{"path_plus_html", "webshell://localhost/app", "<p>app</p>", "text/html"},
                    Row{"trailing_slash_then_html", "webshell://localhost/app/", "<p>app</p>", "text/html"},
                    Row{"path_plus_index", "webshell://localhost/docs/", "<p>docs</p>", "text/html"},
                    Row{"query_and_fragment_dropped", "webshell://localhost/docs?x=1#y", "<p>docs</p>", "text/html"},
                    Row{"escaped", "webshell://localhost/do%63s", "<p>docs</p>", "text/html"},
                    Row{"style_type", "webshell://localhost/css/site.css", "body{}", "text/css"},
                    Row{"unknown_falls_back", "webshell://localhost/nada", "<p>raiz</p>", "text/html"},
                    Row{"other_host_is_the_root", "webshell://outro/app", "<p>raiz</p>", "text/html"}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// With an empty table every candidate fails, and the message carries the percent-decoded path
// without its slashes: "a%20b/" reports "a b", while the bare origin reports "index.html".
TEST(LocalPages, NothingFoundAnswers500WithThePath) {
  platform::AssetTable empty;
  auto answer = platform::serve_local_page(empty, "webshell://localhost/a%20b/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/plain");
  EXPECT_EQ(answer.body, "asset not found: a b");
  EXPECT_EQ(platform::serve_local_page(empty, "webshell://localhost").body, "asset not found: index.html");
}

// Types are chosen by extension, and any extension not listed falls back to
// "application/octet-stream".
TEST(LocalPages, ContentTypes) {
  EXPECT_EQ(platform::content_type_for("/index.html"), "text/html");
  EXPECT_EQ(platform::content_type_for("/a.js"), "text/javascript");
  EXPECT_EQ(platform::content_type_for("/a.png"), "image/png");
  EXPECT_EQ(platform::content_type_for("/a.bin"), "application/octet-stream");
}

// The full stream must decode, while every strict prefix from 0 up to size - 1 bytes must be
// refused rather than yield partial text; streaming `cut` names the failing length.
TEST(LocalPages, DecodeRefusesTruncatedStreams) {
  EXPECT_EQ(platform::brotli_decode(kRoot), "<p>raiz</p>");
  for (std::size_t cut = 0; cut < kRoot.size(); ++cut) {
    EXPECT_FALSE(platform::brotli_decode(std::span(kRoot).first(cut))) << cut;
  }
}

}  // namespace
