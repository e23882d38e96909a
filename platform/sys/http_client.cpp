// The HTTP client of the update download, on libcurl. Redirects are followed
// here, not by libcurl, so that the rule "https only, at most four" is exact.
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/braces.hpp"
#include "platform/http.hpp"

namespace platform {

namespace {

constexpr int kMaxRedirects = 4;

using Clock = std::chrono::steady_clock;

// Only these answers send the client elsewhere; any other status below 400
// (a 300 or a 304 among them) is the final answer, "location" or not.
bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

bool append(List& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) {
    return false;
  }
  (void)list.release();
  list.reset(grown);
  return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view header_value(std::string_view line, std::size_t name_length) {
  std::string_view value = line.substr(name_length);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return value;
}

enum class TimeLimit { none, stall, low_speed };

// Bytes received over time, for the stall and low-speed rules.
struct Pace {
  struct Sample {
    Clock::time_point at;
    curl_off_t bytes;
  };
  std::deque<Sample> samples;  // oldest first, at least 100 ms apart
  Clock::time_point last_arrival;
  curl_off_t last_bytes = 0;
  curl_off_t header_bytes = 0;

  void restart(Clock::time_point now) {
    samples.assign(1, Sample{now, 0});
    last_arrival = now;
    last_bytes = 0;
    header_bytes = 0;
  }
  // `bytes`: everything received so far in this request.
  TimeLimit check(Clock::time_point now, curl_off_t bytes, const HttpClientOptions& options) {
    if (bytes != last_bytes) {
      last_bytes = bytes;
      last_arrival = now;
    }
    if (options.stall_timeout_seconds > 0 &&
        now - last_arrival >= std::chrono::seconds(options.stall_timeout_seconds)) {
      return TimeLimit::stall;
    }
    if (options.low_speed_seconds <= 0 || options.low_speed_bytes_per_second <= 0) {
      return TimeLimit::none;
    }
    if (now - samples.back().at >= std::chrono::milliseconds(100)) {
      samples.push_back(Sample{now, bytes});
    }
    // The newest sample that lies a whole span back is where the span starts.
    const auto span = std::chrono::seconds(options.low_speed_seconds);
    while (samples.size() >= 2 && now - samples[1].at >= span) {
      samples.pop_front();
    }
    const curl_off_t least = static_cast<curl_off_t>(options.low_speed_bytes_per_second) * options.low_speed_seconds;
    if (now - samples.front().at >= span && bytes - samples.front().bytes < least) {
      return TimeLimit::low_speed;
    }
    return TimeLimit::none;
  }
};

// One request of the chain, as the callbacks see it.
struct Exchange {
  CURL* easy = nullptr;
  const HttpClientOptions* options = nullptr;
  const std::function<void(const HttpResponseStart&)>* on_start = nullptr;
  const std::function<bool(std::string_view)>* on_body = nullptr;
  // Per response (a redirect answer, then the next request's answer).
  std::string location;
  bool encoded = false;
  bool redirect = false;  // this answer is a redirect: the transfer ends before its body
  bool in_body = false;   // the final answer's headers are complete
  bool stopped = false;   // the reader asked to stop
  bool consumer_threw = false;
  Pace pace;
  TimeLimit limit_hit = TimeLimit::none;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  ex.pace.header_bytes += static_cast<curl_off_t>(line.size());
  if (line.starts_with("HTTP/")) {
    ex.location.clear();
    ex.encoded = false;
    ex.redirect = false;
    ex.in_body = false;
  } else if (starts_with_nocase(line, "location:")) {
    try {
      ex.location = std::string(header_value(line, 9));
    } catch (...) {
      ex.consumer_threw = true;
      return 0;
    }
  } else if (starts_with_nocase(line, "content-encoding:")) {
    auto value = header_value(line, 17);
    ex.encoded = !value.empty() && !starts_with_nocase(value, "identity");
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
      return line.size();  // an informational answer; the real one follows
    }
    ex.redirect = redirect_status(status) && !ex.location.empty();
    if (ex.redirect) {
      // Its body is never read: ending the transfer here means a slow or
      // endless body cannot keep the call busy.
      return 0;
    }
    // 400 and above never reach the body: the transfer fails on the status.
    ex.in_body = status < 400;
    if (ex.in_body && ex.on_start != nullptr && *ex.on_start) {
      HttpResponseStart start;
      start.status = status;
      curl_off_t length = -1;
      if (curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        start.content_length = static_cast<std::uint64_t>(length);
      }
      start.encoded = ex.encoded;
      try {
        (*ex.on_start)(start);
      } catch (...) {
        ex.consumer_threw = true;
        return 0;
      }
    }
  }
  return line.size();
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  std::size_t length = size * count;
  if (!ex.in_body) {
    return length;  // an informational answer's own bytes, if any
  }
  try {
    if (!(*ex.on_body)(std::string_view(data, length))) {
      ex.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    ex.consumer_threw = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  ex.limit_hit = ex.pace.check(Clock::now(), received + ex.pace.header_bytes, *ex.options);
  return ex.limit_hit == TimeLimit::none ? 0 : 1;
}

std::unexpected<HttpError> request_error(std::string message) {
  return std::unexpected(HttpError{HttpFailure::request, std::move(message)});
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct Target {
  std::string href;
  std::string scheme;  // lower-cased by libcurl's own parser
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

// A "location" value resolved against the address that answered with it.
std::optional<Target> redirect_target(CURL* easy, const std::string& location) {
  char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  auto href = url_part(url.get(), CURLUPART_URL);
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!href || !scheme) {
    return std::nullopt;
  }
  return Target{std::move(*href), std::move(*scheme)};
}

std::string failure_text(const Exchange& ex, CURLcode code, const char* detail, const HttpClientOptions& options) {
  if (code == CURLE_ABORTED_BY_CALLBACK && ex.limit_hit == TimeLimit::stall) {
    return fill_braces("the server sent nothing for {} seconds", {std::to_string(options.stall_timeout_seconds)});
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && ex.limit_hit == TimeLimit::low_speed) {
    return fill_braces("the server sent fewer than {} bytes per second for {} seconds",
                       {std::to_string(options.low_speed_bytes_per_second), std::to_string(options.low_speed_seconds)});
  }
  if (detail != nullptr && detail[0] != '\0') {
    return detail;
  }
  return curl_easy_strerror(code);
}

}  // namespace

std::string http_client_agent() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info != nullptr && info->version != nullptr ? info->version : LIBCURL_VERSION);
}

std::expected<void, HttpError> web_get(const ParsedUrl& url, const std::function<bool(std::string_view)>& on_body,
                                       const HttpClientOptions& options) {
  return web_get(url, {}, on_body, options);
}

std::expected<void, HttpError> web_get(const ParsedUrl& url,
                                       const std::function<void(const HttpResponseStart&)>& on_start,
                                       const std::function<bool(std::string_view)>& on_body,
                                       const HttpClientOptions& options) {
  global_init_once();
  Easy easy(curl_easy_init());
  if (!easy) {
    return request_error("could not start the HTTP client");
  }
  CURL* handle = easy.get();
  char detail[CURL_ERROR_SIZE] = {};
  Exchange ex;
  ex.easy = handle;
  ex.options = &options;
  ex.on_start = &on_start;
  ex.on_body = &on_body;

  List headers;
  List resolve;
  bool lists_ok = append(headers, "User-Agent: " + http_client_agent()) && append(headers, "Accept: */*");
  for (const auto& entry : options.resolve) {
    lists_ok = lists_ok && append(resolve, entry);
  }
  if (!lists_ok) {
    return request_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }

  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) {
      setup = curl_easy_setopt(handle, option, value);
    }
  };
  set(CURLOPT_ERRORBUFFER, detail);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  // The stall and low-speed rules, checked at least once a second.
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, &ex);
  // An empty proxy and "*" for no-proxy: no proxy, and no proxy variable read.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) {
    set(CURLOPT_CAINFO, options.ca_file->c_str());
  }
  if (resolve) {
    set(CURLOPT_RESOLVE, resolve.get());
  }
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &ex);
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_WRITEDATA, &ex);
  set(CURLOPT_URL, url.href.c_str());
  if (setup != CURLE_OK) {
    return request_error(curl_easy_strerror(setup));
  }

  for (int request = 0;; ++request) {
    detail[0] = '\0';
    ex.location.clear();
    ex.encoded = ex.redirect = ex.in_body = false;
    ex.limit_hit = TimeLimit::none;
    ex.pace.restart(Clock::now());
    CURLcode code = curl_easy_perform(handle);
    if (ex.stopped) {
      return {};
    }
    if (ex.consumer_threw) {
      return std::unexpected(
          HttpError{ex.in_body ? HttpFailure::read : HttpFailure::request, "receiving the data failed"});
    }
    // A redirect ends its own transfer at the end of its headers (a write
    // error to libcurl); anything else that failed is a failure.
    if (!ex.redirect && code != CURLE_OK) {
      auto kind = ex.in_body ? HttpFailure::read : HttpFailure::request;
      return std::unexpected(HttpError{kind, failure_text(ex, code, detail, options)});
    }
    if (!ex.redirect) {
      return {};
    }
    auto next = redirect_target(handle, ex.location);
    if (!next) {
      return request_error("redirect to an invalid address");
    }
    if (request >= kMaxRedirects) {
      return request_error(fill_braces("too many redirects (more than {})", {std::to_string(kMaxRedirects)}));
    }
    if (next->scheme != "https") {
      return request_error(fill_braces("redirect to an address that is not https: {}", {next->href}));
    }
    if (CURLcode moved = curl_easy_setopt(handle, CURLOPT_URL, next->href.c_str()); moved != CURLE_OK) {
      return request_error(curl_easy_strerror(moved));
    }
  }
}

}  // namespace platform
