#include "shell/deep_links.hpp"

#include <nlohmann/json.hpp>

#include "shell/app_constants.hpp"

namespace quandor {

namespace {

// A value that starts with a single "/" names a path on the service host; a
// backslash anywhere is refused because URL parsers read it as a slash.
bool acceptable_page_value(std::string_view value) {
  return value.starts_with('/') && !value.starts_with("//") && !value.contains('\\');
}

platform::ParsedUrl app_home() {
  // Built from the compiled-in host alone, so it always parses.
  return *platform::url_from_text(service_address(APP_HOME_PATH));
}

// Accepts one array of strings at the top level and stops the parse at the
// first event of any other kind, so no nested value is ever built.
class StringArrayReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> items;
  bool complete = false;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool string(string_t& value) override {
    if (!open_) {
      return false;
    }
    items.push_back(std::move(value));
    return true;
  }
  bool start_array(std::size_t) override {
    if (open_ || complete) {
      return false;
    }
    open_ = true;
    return true;
  }
  bool end_array() override {
    if (!open_) {
      return false;
    }
    open_ = false;
    complete = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open_ = false;
};

}  // namespace

platform::ParsedUrl deep_link_target(const platform::ParsedUrl& link) {
  for (const platform::QueryPair& pair : platform::url_query_items(link)) {
    if (pair.key != DEEP_LINK_PAGE_KEY) {
      continue;
    }
    // Only the first "ir" pair counts, whether or not it is acceptable.
    if (!acceptable_page_value(pair.value)) {
      break;
    }
    auto page = platform::url_from_text(service_address(pair.value));
    if (page && page->host && *page->host == SERVICE_HOST) {
      return std::move(*page);
    }
    break;
  }
  return app_home();
}

std::optional<std::vector<platform::ParsedUrl>> deep_link_payload_urls(std::string_view payload) {
  // The JSON reader would skip a byte-order mark; only JSON blanks may surround the array.
  if (payload.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  StringArrayReader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(payload, &reader, nlohmann::json::input_format_t::json, true, false);
  } catch (...) {
    parsed = false;
  }
  if (!parsed || !reader.complete) {
    return std::nullopt;
  }
  std::vector<platform::ParsedUrl> urls;
  urls.reserve(reader.items.size());
  for (const std::string& item : reader.items) {
    auto url = platform::url_from_text(item);
    if (!url) {
      return std::nullopt;
    }
    urls.push_back(std::move(*url));
  }
  return urls;
}

void on_deep_link(const platform::ShellApp& app, std::string_view payload) {
  auto urls = deep_link_payload_urls(payload);
  if (!urls) {
    return;
  }
  for (const platform::ParsedUrl& url : *urls) {
    auto main_window = platform::find_window(app, MAIN_WINDOW_LABEL);
    if (!main_window) {
      continue;
    }
    (void)platform::navigate_window(*main_window, deep_link_target(url));
    (void)platform::focus_window(*main_window);
  }
}

}  // namespace quandor
