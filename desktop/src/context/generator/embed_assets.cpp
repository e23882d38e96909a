// Build-time generator of the context's constant data:
//   embed_assets page <page.html> <service host> <filled.html> <out.cpp>
//     fills the service host into the splash page, writes the filled page
//     and a source holding its Brotli stream;
//   embed_assets icon <pixel map> <out.cpp>
//     turns the default window icon's pixel map into its RGBA bytes.
#include <brotli/encode.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHostPlaceholder = "%SERVICE_HOST%";

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "embed_assets: %s\n", text.c_str());
  return 1;
}

std::string byte_rows(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size * 5);
  char cell[8];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(cell, sizeof cell, "%u,", static_cast<unsigned>(data[i]));
    out += cell;
    if (i % 24 == 23) {
      out += '\n';
    }
  }
  return out;
}

int make_page(const std::string& source, const std::string& host, const std::string& filled_path,
              const std::string& out_path) {
  std::string page;
  if (!read_file(source, page)) {
    return fail("cannot read " + source);
  }
  std::size_t at = page.find(kHostPlaceholder);
  if (at == std::string::npos || page.find(kHostPlaceholder, at + 1) != std::string::npos) {
    return fail(source + ": the service host placeholder must occur exactly once");
  }
  page.replace(at, kHostPlaceholder.size(), host);
  if (!write_file(filled_path, page)) {
    return fail("cannot write " + filled_path);
  }

  std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(page.size()));
  std::size_t stored_size = stored.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                             reinterpret_cast<const std::uint8_t*>(page.data()), &stored_size, stored.data())) {
    return fail("brotli compression failed");
  }
  std::string cpp = "// Generated from dist/index.html at build time; do not edit.\n";
  cpp += "#include \"context/embedded_assets.hpp\"\nnamespace quandor::embedded {\nnamespace {\n";
  cpp += "const std::uint8_t kSplashPage[" + std::to_string(stored_size) + "] = {\n";
  cpp += byte_rows(stored.data(), stored_size);
  cpp += "};\n}  // namespace\n";
  cpp += "const std::span<const std::uint8_t> SPLASH_PAGE_BROTLI{kSplashPage, sizeof kSplashPage};\n";
  cpp += "const std::size_t SPLASH_PAGE_SIZE = " + std::to_string(page.size()) + ";\n";
  cpp += "}  // namespace quandor::embedded\n";
  return write_file(out_path, cpp) ? 0 : fail("cannot write " + out_path);
}

// The pixel map: "color <char> <RRGGBB>" lines, then "pixels" and 32 rows of
// 32 characters; "//" lines are comments.
int make_icon(const std::string& source, const std::string& out_path) {
  std::string text;
  if (!read_file(source, text)) {
    return fail("cannot read " + source);
  }
  std::map<char, std::array<std::uint8_t, 3>> palette;
  std::vector<std::string> rows;
  bool in_pixels = false;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line.starts_with("//")) {
      continue;
    }
    if (in_pixels) {
      rows.push_back(line);
      continue;
    }
    if (line == "pixels") {
      in_pixels = true;
      continue;
    }
    unsigned rgb = 0;
    char key = 0;
    if (std::sscanf(line.c_str(), "color %c %6x", &key, &rgb) != 2) {
      return fail(source + ":" + std::to_string(number) + ": expected 'color <char> <RRGGBB>'");
    }
    palette[key] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb)};
  }
  constexpr std::size_t kSide = 32;
  if (rows.size() != kSide) {
    return fail(source + ": expected 32 rows of pixels, found " + std::to_string(rows.size()));
  }
  std::vector<std::uint8_t> rgba;
  rgba.reserve(kSide * kSide * 4);
  for (std::size_t y = 0; y < kSide; ++y) {
    if (rows[y].size() != kSide) {
      return fail(source + ": pixel row " + std::to_string(y + 1) + " is not 32 characters");
    }
    for (char c : rows[y]) {
      auto colour = palette.find(c);
      if (colour == palette.end()) {
        return fail(source + ": pixel row " + std::to_string(y + 1) + " uses an undeclared colour '" + c + "'");
      }
      rgba.insert(rgba.end(), colour->second.begin(), colour->second.end());
      rgba.push_back(255);
    }
  }
  std::string cpp = "// Generated from desktop/icons/window-icon-32.txt at build time; do not edit.\n";
  cpp += "#include \"context/embedded_assets.hpp\"\nnamespace quandor::embedded {\n";
  cpp += "const std::array<std::uint8_t, 4096> WINDOW_ICON_RGBA = {{\n";
  cpp += byte_rows(rgba.data(), rgba.size());
  cpp += "}};\n}  // namespace quandor::embedded\n";
  return write_file(out_path, cpp) ? 0 : fail("cannot write " + out_path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "page") {
    return make_page(args[1], args[2], args[3], args[4]);
  }
  if (args.size() == 3 && args[0] == "icon") {
    return make_icon(args[1], args[2]);
  }
  return fail("usage: embed_assets page <page.html> <host> <filled.html> <out.cpp> | icon <map.txt> <out.cpp>");
}
