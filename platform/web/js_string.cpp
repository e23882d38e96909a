// Text as a JavaScript string literal that is safe to put into a script.
#include <cstdint>

#include "platform/text.hpp"

namespace platform {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(unit >> shift) & 0xF];
  }
}

// A code point as one or two (surrogate pair) \u escapes.
void append_escaped_code_point(std::string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    append_u_escape(out, 0xD800 + (cp >> 10));
    append_u_escape(out, 0xDC00 + (cp & 0x3FF));
  } else {
    append_u_escape(out, cp);
  }
}

void append_escaped_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\'':
      out += "\\'";
      return;
    // Backtick, '<' and '>' are written as \x escapes, so the content cannot end a template
    // literal or spell an HTML tag such as a closing script tag.
    case '`':
      out += "\\x60";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '<':
      out += "\\x3C";
      return;
    case '>':
      out += "\\x3E";
      return;
    default:
      // Other C0 controls and DEL get a two-digit \x escape; printable ASCII is copied as it is.
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
  }
}

}  // namespace

std::string js_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII is escaped byte by byte, and everything from a lead byte of 0x80 or above goes through
    // the UTF-8 decoder.
    if (c < 0x80) {
      append_escaped_ascii(out, c);
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_step(text.substr(i));
    append_escaped_code_point(out, step.code_point);
    i += step.valid ? step.length : 1;
  }
  return out;
}

// Wraps the escaped content in double quotes, which the content can never hold unescaped.
std::string js_string_literal(std::string_view text) { return "\"" + js_string_content(text) + "\""; }

}  // namespace platform
