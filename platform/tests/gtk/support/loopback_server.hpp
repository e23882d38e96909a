#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests' pages: one request per
// connection, routes by path, and a record of every request it saw. Pages
// report back by posting to it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gtk_test {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Through the engine's proxy: the host the page asked for ("host:port" for
  // a tunnel), else empty.
  std::string proxied_host;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackServer {
 public:
  using Route = std::function<HttpResponse(const HttpRequest&)>;
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://<host>:<port>" + path
  [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

  void page(const std::string& path, std::string html);
  void route(const std::string& path, Route route);

  // Every POST to /report is kept; these wait for one whose body holds `needle`.
  // The limit only guards against a hang: on a loaded machine a fresh web
  // process may take well over half a minute to load its first page.
  [[nodiscard]] std::optional<std::string> wait_report(const std::string& needle,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Waits until `count` reports hold `needle`.
  [[nodiscard]] bool wait_reports(const std::string& needle, std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(120));
  [[nodiscard]] std::vector<std::string> reports() const;
  [[nodiscard]] std::vector<HttpRequest> requests() const;
  [[nodiscard]] std::vector<HttpRequest> requests_for(const std::string& path) const;

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Route> routes_;
  std::vector<HttpRequest> seen_;
  std::vector<std::string> reports_;
  bool stopping_ = false;
};

}  // namespace gtk_test
