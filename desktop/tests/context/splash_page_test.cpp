// The stored splash page and the asset server's answers from the real table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "context/app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/base64.hpp"
#include "platform/local_pages.hpp"
#include "quandor/build_settings.hpp"

namespace {

// dist/index.html with the service host filled in, as the build stores it.
std::string expected_page() {
  // Opened in binary so the bytes compare exactly with the decoded asset. If the file is absent
  // the stream is empty, the page comes back as "", and the equality checks below fail instead of
  // crashing.
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/dist/index.html", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  const std::string placeholder = "%SERVICE_HOST%";
  // Only the first placeholder is filled, which matches a page carrying it once; the next test
  // checks that no placeholder is left in the stored page.
  auto at = page.find(placeholder);
  if (at != std::string::npos) {
    page.replace(at, placeholder.size(), quandor::build::SERVICE_HOST);
  }
  return page;
}

// Reads the page through the same table the program builds. It checks that the decoded bytes match
// both the stored size constant and the filled source page, so a stale embed or a wrong host fails
// here.
TEST(SplashStore, DecodesToTheFilledPage) {
  auto table = quandor::make_asset_table();
  auto page = platform::asset_lookup(table, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), quandor::embedded::SPLASH_PAGE_SIZE);
  EXPECT_EQ(*page, expected_page());
  EXPECT_GT(quandor::embedded::SPLASH_PAGE_BROTLI.size(), 4096U);  // decoded over several input chunks
  EXPECT_FALSE(platform::asset_lookup(table, "index.html"));       // exact keys only
  EXPECT_EQ(platform::asset_keys(table), std::vector<std::string>{"/index.html"});
}

TEST(SplashStore, PageHoldsTheTargetNoticeAndBothImages) {
  const std::string page = *platform::asset_lookup(quandor::make_asset_table(), "/index.html");
  const std::string host(quandor::build::SERVICE_HOST);
  // Looks for the target address as the page's script builds it: three quoted pieces joined with
  // "+", with the host in the middle.
  EXPECT_NE(page.find("\"https://\" + \"" + host + "\" + \"/app/\""), std::string::npos);
  EXPECT_NE(page.find("Sem internet \xE2\x80\x94 o CRM abre assim que a conexao voltar."), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"pt-BR\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Vorlix App Quandor</title>"), std::string::npos);
  EXPECT_EQ(page.find("%SERVICE_HOST%"), std::string::npos);

  // The header fields each embedded image must have, read from its PNG IHDR chunk, plus whether an
  // ICC profile chunk is present.
  struct Image {
    std::string marker;
    std::uint32_t width, height;
    std::uint8_t colour_type;  // 2 RGB, 6 RGBA
    bool profile;
  };
  // The icon is 512x512 RGB without a profile; the brand mark is 1200x143 RGBA with a profile.
  // Each is found by the attribute text that directly precedes its data URI.
  for (const Image& image : {Image{"class=\"icone\" alt=\"\" src=\"", 512, 512, 2, false},
                             Image{"class=\"marca\" alt=\"VORLIXapp\" src=\"", 1200, 143, 6, true}}) {
    auto at = page.find(image.marker);
    ASSERT_NE(at, std::string::npos) << image.marker;
    at += image.marker.size();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(page.compare(at, prefix.size(), prefix), 0);
    at += prefix.size();
    // The base64 text runs from after the prefix to the next double quote. A missing quote yields
    // npos, and substr then takes the rest of the page, which should fail to decode.
    auto png = platform::base64_decode(std::string_view(page).substr(at, page.find('"', at) - at));
    ASSERT_TRUE(png) << png.error();
    // 33 bytes is the 8-byte PNG signature plus the 25-byte IHDR chunk (length, type, 13 data
    // bytes, CRC), so offsets 16 to 25 are readable.
    ASSERT_GT(png->size(), 33U);
    // Reads a big-endian 32-bit value at offset i. Offset 16 holds the width and offset 20 the
    // height, right after the "IHDR" type.
    auto be32 = [&](std::size_t i) {
      return std::uint32_t((*png)[i]) << 24 | std::uint32_t((*png)[i + 1]) << 16 | std::uint32_t((*png)[i + 2]) << 8 |
             (*png)[i + 3];
    };
    EXPECT_EQ(be32(16), image.width);
    EXPECT_EQ(be32(20), image.height);
    EXPECT_EQ((*png)[24], 8);  // bit depth
    EXPECT_EQ((*png)[25], image.colour_type);
    const std::string bytes(png->begin(), png->end());
    EXPECT_EQ(bytes.find("iCCP") != std::string::npos, image.profile);
  }
}

// One address to request; name becomes the generated test name, so it may hold only letters,
// digits and underscores.
struct Request {
  std::string name;
  std::string uri;
};

class SplashRequest : public testing::TestWithParam<Request> {};

// Every address under the page scheme answers with the splash page.
TEST_P(SplashRequest, AnswersTheSplashPage) {
  // Every listed address answers 200 with the page, including unknown paths, queries, fragments,
  // percent escapes that are not valid UTF-8, and another host.
  auto answer = platform::serve_local_page(quandor::make_asset_table(), GetParam().uri);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "text/html");
  EXPECT_EQ(answer.body, expected_page());
}

INSTANTIATE_TEST_SUITE_P(Addresses, SplashRequest,
                         testing::Values(Request{"bare_origin", "webshell://localhost"},
                                         Request{"root", "webshell://localhost/"},
                                         Request{"index", "webshell://localhost/index.html"},
                                         Request{"index_stem", "webshell://localhost/index"},
                                         Request{"app", "webshell://localhost/app/"},
                                         Request{"unknown_path", "webshell://localhost/nada/aqui.js"},
                                         Request{"query", "webshell://localhost/?painel=vendedor"},
                                         Request{"fragment", "webshell://localhost/app/#topo"},
                                         Request{"query_on_origin", "webshell://localhost?x=1"},
                                         Request{"encoded_path", "webshell://localhost/%69ndex.html"},
                                         Request{"invalid_utf8_escape", "webshell://localhost/%FF%FE"},
                                         Request{"other_host", "webshell://outro/index.html"}),
                         [](const testing::TestParamInfo<Request>& info) { return info.param.name; });

struct Broken {
  std::string name;
  std::vector<std::uint8_t> stored;
};

class BrokenStore : public testing::TestWithParam<Broken> {};

// A stored page that does not decode is missing: status 500 naming the path.
TEST_P(BrokenStore, AnswersAssetNotFound) {
  // The table only views the parameter's bytes through a span; the parameter outlives the test
  // body, so the view stays valid.
  const auto& stored = GetParam().stored;
  platform::AssetTable table;
  table.pages.emplace("/index.html", std::span<const std::uint8_t>(stored));
  EXPECT_FALSE(platform::asset_lookup(table, "/index.html"));

  // The answer names the requested path without its leading slash, so the root request reports
  // "index.html".
  auto answer = platform::serve_local_page(table, "webshell://localhost/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/plain");
  EXPECT_EQ(answer.body, "asset not found: index.html");

  // Both the query and the trailing slash are dropped from the name: "/app/?x=1" reports "app".
  auto app = platform::serve_local_page(table, "webshell://localhost/app/?x=1");
  EXPECT_EQ(app.status, 500);
  EXPECT_EQ(app.body, "asset not found: app");
}

// Copies the embedded compressed page so each row can cut or alter its own copy.
std::vector<std::uint8_t> real() {
  const auto& s = quandor::embedded::SPLASH_PAGE_BROTLI;
  return {s.begin(), s.end()};
}

std::vector<Broken> broken_streams() {
  auto full = real();
  std::vector<Broken> rows;
  rows.push_back({"empty", {}});
  rows.push_back({"cut_in_first_chunk", {full.begin(), full.begin() + 1000}});
  // Cuts exactly at 8192 bytes, so the stream ends on an input-chunk boundary rather than inside a
  // chunk.
  rows.push_back({"cut_at_chunk_edge", {full.begin(), full.begin() + 8192}});
  rows.push_back({"last_byte_missing", {full.begin(), full.end() - 1}});
  auto corrupt = full;
  // XOR flips bits in bytes 100 to 139 while keeping the length the same.
  for (std::size_t i = 100; i < 140; ++i) corrupt[i] ^= 0x5A;
  rows.push_back({"corrupted", corrupt});
  auto trailing = full;
  // A single byte after a complete stream must also count as a broken store, not be ignored.
  trailing.push_back(0x00);
  rows.push_back({"bytes_after_the_end", trailing});
  rows.push_back({"not_brotli", {'<', 'h', 't', 'm', 'l', '>'}});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenStore, testing::ValuesIn(broken_streams()),
                         [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

}  // namespace
