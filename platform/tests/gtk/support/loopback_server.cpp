/*
 * Serves HTTP on a kernel-chosen loopback port. The constructor binds, reads back the port,
 * installs the /report route and only then starts the accept thread, so the port and route exist
 * before any connection is served. Each accepted connection runs on its own detached thread that
 * parses one request, records it, dispatches it by path and writes one response before closing.
 * routes_, seen_, reports_ and stopping_ are shared between the test thread and these threads
 * under mutex_. changed_ wakes the report waiters each time /report stores a body. The destructor
 * sets stopping_ and then shuts the listening socket so that the blocked accept fails and the loop
 * returns.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/ascii.hpp"

namespace gtk_test {

namespace {

// Codes not listed here get the generic phrase "Status" on the response line.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Loops because send may write only part of the data. MSG_NOSIGNAL keeps a peer that already
// closed from raising SIGPIPE. Returns false on an error or a zero-byte write.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Stores each posted body in arrival order and answers 204 with an empty body.
  route("/report", [this](const HttpRequest& request) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(request.body);
    }
    // Notifies after the lock is released, so woken waiters can take mutex_ at once.
    changed_.notify_all();
    HttpResponse response;
    response.status = 204;
    response.content_type = "text/plain";
    return response;
  });
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // stopping_ is set before the shutdown, so serve sees it as soon as accept fails.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  ::close(listen_fd_);
}

std::string LoopbackServer::url(const std::string& path, const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

void LoopbackServer::page(const std::string& path, std::string html) {
  // Each request gets a copy of the html with the default status 200 and the HTML content type.
  route(path, [html = std::move(html)](const HttpRequest&) {
    HttpResponse response;
    response.body = html;
    return response;
  });
}

void LoopbackServer::route(const std::string& path, Route handler) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier route for the same path. This may be called while the server is running.
  routes_[path] = std::move(handler);
}

std::optional<std::string> LoopbackServer::wait_report(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // The predicate is checked under the lock before the first wait and on each wake. It yields the
  // first matching report in arrival order, or nothing on timeout.
  changed_.wait_for(lock, timeout, [&] {
    for (const std::string& report : reports_) {
      if (report.find(needle) != std::string::npos) {
        found = report;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool LoopbackServer::wait_reports(const std::string& needle, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const std::string& report : reports_) {
      // Each report counts once, even if it holds the needle several times.
      seen += report.find(needle) != std::string::npos ? 1 : 0;
    }
    return seen >= count;
  });
}

std::vector<std::string> LoopbackServer::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<HttpRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<HttpRequest> LoopbackServer::requests_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<HttpRequest> out;
  for (const HttpRequest& request : seen_) {
    if (request.path == path) {
      out.push_back(request);
    }
  }
  return out;
}

void LoopbackServer::serve() {
  for (;;) {
    // Accept failures while not stopping are retried. Each connection's thread closes its
    // descriptor after handle returns.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
      continue;
    }
    std::thread([this, fd] {
      handle(fd);
      ::close(fd);
    }).detach();
  }
}

void LoopbackServer::handle(int fd) {
  std::string data;
  char buffer[8192];
  std::size_t header_end = std::string::npos;
  // Reads until the blank line that ends the headers. A peer that closes first is dropped with no
  // record and no reply.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::size_t line_end = data.find("\r\n");
  std::string line = data.substr(0, line_end);
  // "GET /a?b HTTP/1.1" splits at its first two spaces into method "GET" and target "/a?b".
  std::size_t first = line.find(' ');
  std::size_t second = line.find(' ', first + 1);
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  // A request that came through the engine's proxy setting names its host
  // in the target ("http://host:port/path"); the routes go by the path.
  if (request.target.starts_with("http://")) {
    std::size_t slash = request.target.find('/', 7);
    request.proxied_host = request.target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    request.target = slash == std::string::npos ? "/" : request.target.substr(slash);
  } else if (request.method == "CONNECT") {
    request.proxied_host = request.target;
  }
  // The query is cut off for routing: "/x?y" gives path "/x".
  request.path = request.target.substr(0, request.target.find('?'));
  std::size_t at = line_end + 2;
  // Walks the header lines between the request line and the blank line. Names are lowercased and
  // leading spaces are trimmed from values. A repeated name keeps its last value, and lines
  // without a colon are skipped.
  while (at < header_end) {
    std::size_t end = data.find("\r\n", at);
    std::string header = data.substr(at, end - at);
    if (std::size_t colon = header.find(':'); colon != std::string::npos) {
      std::string value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') {
        value.erase(0, 1);
      }
      request.headers[platform::ascii_lower(header.substr(0, colon))] = value;
    }
    at = end + 2;
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    length = std::stoul(it->second);
  }
  // Bytes already read past the headers start the body. More are read only while Content-Length is
  // unmet, and an early close keeps the partial body.
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  // The handler is copied out under the lock and called after unlocking, since the /report route
  // takes mutex_ itself.
  Route handler;
  {
    std::lock_guard lock(mutex_);
    // Every request is recorded, including those that get a 404.
    seen_.push_back(request);
    if (auto it = routes_.find(request.path); it != routes_.end()) {
      handler = it->second;
    }
  }
  HttpResponse response;
  if (handler) {
    response = handler(request);
  } else {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
  }
  // Content-Length plus Connection: close means one request per connection. no-store keeps the
  // engine from reusing a cached copy of a page.
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  head += "Content-Type: " + response.content_type + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
  }
  head += "\r\n";
  send_all(fd, head + response.body);
}

}  // namespace gtk_test
