// The HTTP client of the update download, on libcurl. Redirects are followed
// here, not by libcurl, so that the rule "https only, at most four" is exact.
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/braces.hpp"
#include "platform/http.hpp"

namespace platform {

namespace {

constexpr int kMaxRedirects = 4;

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

// One request of the chain, as the callbacks see it.
struct Exchange {
  CURL* easy = nullptr;
  const std::function<void(const HttpResponseStart&)>* on_start = nullptr;
  const std::function<bool(std::string_view)>* on_body = nullptr;
  // Per response (a redirect answer, then the next request's answer).
  bool has_location = false;
  bool encoded = false;
  bool redirect = false;  // this answer is a redirect: its body is dropped
  bool in_body = false;   // the final answer's headers are complete
  bool stopped = false;   // the reader asked to stop
  bool consumer_threw = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex.has_location = false;
    ex.encoded = false;
    ex.redirect = false;
    ex.in_body = false;
  } else if (starts_with_nocase(line, "location:")) {
    ex.has_location = !header_value(line, 9).empty();
  } else if (starts_with_nocase(line, "content-encoding:")) {
    auto value = header_value(line, 17);
    ex.encoded = !value.empty() && !starts_with_nocase(value, "identity");
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
      return line.size();  // an informational answer; the real one follows
    }
    ex.redirect = status >= 300 && status < 400 && ex.has_location;
    // 400 and above never reach the body: the transfer fails on the status.
    ex.in_body = !ex.redirect && status < 400;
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
    return length;  // a redirect's own body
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

std::unexpected<HttpError> request_error(std::string message) {
  return std::unexpected(HttpError{HttpFailure::request, std::move(message)});
}

// The scheme of an absolute address, lower-cased by libcurl's own parser.
std::optional<std::string> scheme_of(const char* address) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> scheme;
  if (curl_url_set(parsed, CURLUPART_URL, address, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text != nullptr) {
      scheme = std::string(text);
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  return scheme;
}

std::string failure_text(CURL* easy, CURLcode code, const char* detail, const HttpClientOptions& options) {
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t tls_done = 0;
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tls_done);
    if (tls_done > 0) {
      return fill_braces("o servidor parou de responder por {} segundos",
                         {std::to_string(options.stall_timeout_seconds)});
    }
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
    return request_error("nao consegui iniciar o cliente HTTP");
  }
  CURL* handle = easy.get();
  char detail[CURL_ERROR_SIZE] = {};
  Exchange ex;
  ex.easy = handle;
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
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds);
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
    ex.has_location = ex.encoded = ex.redirect = ex.in_body = false;
    CURLcode code = curl_easy_perform(handle);
    if (ex.stopped) {
      return {};
    }
    if (ex.consumer_threw) {
      return std::unexpected(
          HttpError{ex.in_body ? HttpFailure::read : HttpFailure::request, "falha ao receber os dados"});
    }
    if (code != CURLE_OK) {
      auto kind = ex.in_body ? HttpFailure::read : HttpFailure::request;
      return std::unexpected(HttpError{kind, failure_text(handle, code, detail, options)});
    }
    if (!ex.redirect) {
      return {};
    }
    char* next = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
      return request_error("redirecionamento para um endereco invalido");
    }
    if (request >= kMaxRedirects) {
      return request_error(fill_braces("redirecionamentos demais (mais de {})", {std::to_string(kMaxRedirects)}));
    }
    if (scheme_of(next) != "https") {
      return request_error(fill_braces("redirecionamento para endereco que nao e https: {}", {next}));
    }
    std::string target(next);  // `next` belongs to the handle and changes with it
    if (CURLcode moved = curl_easy_setopt(handle, CURLOPT_URL, target.c_str()); moved != CURLE_OK) {
      return request_error(curl_easy_strerror(moved));
    }
  }
}

}  // namespace platform
