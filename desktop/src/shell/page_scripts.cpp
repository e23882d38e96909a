#include "shell/page_scripts.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/shell_names.hpp"

namespace quandor::embedded {
extern const std::string_view back_button_js;
extern const std::string_view update_watcher_js;
}  // namespace quandor::embedded

namespace quandor {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(unit >> shift) & 0xF];
  }
}

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    append_u_escape(out, 0xD800 + (cp >> 10));
    append_u_escape(out, 0xDC00 + (cp & 0x3FF));
  } else {
    append_u_escape(out, cp);
  }
}

// One well-formed UTF-8 sequence at the start of `bytes`: its code point and length.
std::optional<std::pair<std::uint32_t, std::size_t>> next_code_point(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) {
    return std::nullopt;
  }
  cp = (cp << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return std::pair{cp, length};
}

// Replaces every "{{NAME}}" of the template in one pass, so that an inserted
// text is never read again as a marker.
std::string fill_markers(std::string_view templ,
                         const std::array<std::pair<std::string_view, std::string>, 3>& values) {
  std::string out;
  out.reserve(templ.size() + 64);
  std::size_t at = 0;
  while (at < templ.size()) {
    std::size_t open = templ.find("{{", at);
    if (open == std::string_view::npos) {
      break;
    }
    out.append(templ.substr(at, open - at));
    bool filled = false;
    for (const auto& [name, value] : values) {
      std::string_view rest = templ.substr(open + 2);
      if (rest.starts_with(name) && rest.substr(name.size()).starts_with("}}")) {
        out += value;
        at = open + 2 + name.size() + 2;
        filled = true;
        break;
      }
    }
    if (!filled) {
      out += "{{";
      at = open + 2;
    }
  }
  if (at < templ.size()) {
    out.append(templ.substr(at));
  }
  return out;
}

}  // namespace

std::string js_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\'':
          out += "\\'";
          break;
        case '`':
          out += "\\x60";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\x3C";
          break;
        case '>':
          out += "\\x3E";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    if (auto decoded = next_code_point(text.substr(i))) {
      append_code_point(out, decoded->first);
      i += decoded->second;
    } else {
      append_code_point(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string_view back_button_script() { return embedded::back_button_js; }

std::string update_watcher_script(std::string_view version, std::string_view service_host) {
  return fill_markers(embedded::update_watcher_js,
                      {{
                          {"VERSAO", js_string_content(version)},
                          {"SERVICE_HOST", js_string_content(service_host)},
                          {"SHELL_PAGE_GLOBAL", js_string_content(platform::SHELL_PAGE_GLOBAL)},
                      }});
}

}  // namespace quandor
