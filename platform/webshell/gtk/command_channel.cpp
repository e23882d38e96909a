// The command channel: pages post their calls to the channel scheme with
// fetch. The caller's origin (the Origin header) and its window come from the
// engine; the bridge checks the call before anything runs.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gobject_ref.hpp"
#include "gtk_shell.hpp"
#include "page_scheme.hpp"
#include "platform/call_args.hpp"
#include "platform/detail/call_segments.hpp"
#include "platform/shell_commands.hpp"
#include "uri_scheme_reply.hpp"

namespace platform::gtk {

namespace {

// Bounds what a page can make the shell hold for one call.
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr const char* kTooLargeText = "the call is larger than 16 MiB";
constexpr gsize kReadChunk = 64 * 1024;
// A body up to this size is read and parsed on the main thread; the rest of
// a larger one is read, and the whole parsed, on the blocking pool, so that
// no call freezes the windows.
constexpr std::size_t kMainThreadBodyBytes = 64 * 1024;

// One request from arrival to its answer. Whoever drops the last reference
// without an answer (a handler that released the call) ends it with an error,
// so the page's promise always settles. Every answer allows the caller's
// origin to read it, and only here.
class ChannelRequest {
 public:
  ChannelRequest(std::weak_ptr<GtkShell> shell, WebKitURISchemeRequest* request, std::string origin)
      : shell_(std::move(shell)), request_(GRef<WebKitURISchemeRequest>::share(request)), origin_(std::move(origin)) {}
  ChannelRequest(const ChannelRequest&) = delete;
  ChannelRequest& operator=(const ChannelRequest&) = delete;
  ~ChannelRequest() {
    if (!finished_.exchange(true)) {
      auto request = std::make_shared<GRef<WebKitURISchemeRequest>>(std::move(request_));
      if (auto shell = shell_.lock()) {
        shell->main_thread().post([request] { drop(request->get()); });
      }
    }
  }

  [[nodiscard]] const std::string& origin() const { return origin_; }

  // Main thread only.
  void answer(SchemeAnswer reply) {
    if (!finished_.exchange(true)) {
      reply.allow_origin = origin_;
      finish_scheme_request(request_.get(), std::move(reply));
    }
  }
  void answer_text(int status, std::string text) {
    answer(SchemeAnswer{status, "text/plain; charset=utf-8", std::move(text), {}});
  }
  void drop_now() {
    if (!finished_.exchange(true)) {
      drop(request_.get());
    }
  }

  static void drop(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "call dropped");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  std::weak_ptr<GtkShell> shell_;
  GRef<GInputStream> body_stream;
  BridgeCall call;                             // the body accumulates in call.body
  std::optional<detail::CallSegment> segment;  // one segment of a call sent in several

 private:
  GRef<WebKitURISchemeRequest> request_;
  const std::string origin_;  // the engine's Origin header ("null" without one)
  std::atomic<bool> finished_{false};
};

// The reply sink of one request: it may run on any thread; the request is
// finished on the main one.
ReplyChannel reply_channel(const std::shared_ptr<ChannelRequest>& pending, const std::shared_ptr<GtkShell>& shell) {
  std::weak_ptr<GtkShell> weak = shell;
  return ReplyChannel([pending, weak](CommandReply value) {
    SchemeAnswer answer = bridge_answer(value);
    auto alive = weak.lock();
    if (!alive) {
      return;
    }
    if (alive->main_thread().is_current()) {
      pending->answer(std::move(answer));
    } else {
      alive->main_thread().post(
          [pending, answer = std::move(answer)]() mutable { pending->answer(std::move(answer)); });
    }
  });
}

// The request's call, with the origin the engine gave, and its reply sink;
// none when the shell is gone (the request is then dropped).
struct TakenCall {
  std::shared_ptr<GtkShell> shell;
  BridgeCall call;
  ReplyChannel reply;
};
std::optional<TakenCall> take_call(const std::shared_ptr<ChannelRequest>& pending) {
  auto shell = pending->shell_.lock();
  if (!shell) {
    pending->drop_now();
    return std::nullopt;
  }
  ReplyChannel reply = reply_channel(pending, shell);
  BridgeCall call = std::move(pending->call);
  call.origin = pending->origin();
  return TakenCall{std::move(shell), std::move(call), std::move(reply)};
}

void dispatch(std::shared_ptr<ChannelRequest> pending) {
  auto taken = take_call(pending);
  if (taken && taken->shell->bridge().dispatch(taken->shell->app(), std::move(taken->call), std::move(taken->reply)) ==
                   BridgeOutcome::dropped) {
    pending->drop_now();
  }
}

// The rest of the body, read on this (pool) thread straight onto the end of
// `body`; an error text, or none.
std::optional<std::string> read_rest(GInputStream* stream, std::vector<std::uint8_t>& body) {
  while (true) {
    const std::size_t held = body.size();
    if (held >= kMaxBodyBytes + 1) {
      return kTooLargeText;
    }
    // One byte past the limit is enough to know a body is too large.
    body.resize(held + std::min<std::size_t>(kReadChunk, kMaxBodyBytes + 1 - held));
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, body.data() + held, body.size() - held, nullptr, &error);
    if (got < 0) {
      g_error_free(error);
      body.resize(held);
      return "could not read the call";
    }
    body.resize(held + static_cast<std::size_t>(got));
    if (got == 0) {
      return std::nullopt;
    }
  }
}

// The arguments of a large body or of a segment, on a pool thread: the rest
// of the body read, a segment joined to those before it, and the whole
// parsed. None while the call's later segments are still to come.
std::optional<Result<CommandArgs>> pooled_args(ChannelRequest& pending, BridgeCall& call,
                                               detail::CallSegments& segments) {
  if (pending.body_stream) {
    if (auto error = read_rest(pending.body_stream.get(), call.body)) {
      return fail(std::move(*error));
    }
  }
  if (pending.segment) {
    auto whole = segments.add(call.window_label, call.origin, call.command_key, *pending.segment, std::move(call.body));
    if (!whole) {
      return fail(std::move(whole.error()));
    }
    if (!*whole) {
      return std::nullopt;
    }
    call.body = std::move(**whole);
  }
  return call_args_from_body(call.content_type, std::move(call.body));
}

// A large body, or a segment of a call: the check first, on the main thread,
// so that a dropped or refused call costs nothing more; then the arguments
// are made on the blocking pool, and the command runs back on the main
// thread. A segment that is not the last is answered null once it is kept.
void dispatch_large(std::shared_ptr<ChannelRequest> pending) {
  auto taken = take_call(pending);
  if (!taken) {
    return;
  }
  const std::shared_ptr<GtkShell>& shell = taken->shell;
  ReplyChannel& reply = taken->reply;
  auto admitted = shell->bridge().admit(std::move(taken->call), reply);
  if (auto* outcome = std::get_if<BridgeOutcome>(&admitted)) {
    if (*outcome == BridgeOutcome::dropped) {
      pending->drop_now();
    }
    return;
  }
  auto ready = std::make_shared<AdmittedCall>(std::move(std::get<AdmittedCall>(admitted)));
  std::weak_ptr<GtkShell> weak = shell;
  shell->spawn_blocking([weak, pending, ready, reply, segments = shell->call_segments()]() mutable {
    auto args = pooled_args(*pending, ready->call, *segments);
    pending->body_stream.reset();
    if (!args) {
      reply.send(CommandReply(nullptr));
      return;
    }
    auto parsed = std::make_shared<Result<CommandArgs>>(std::move(*args));
    if (auto alive = weak.lock()) {
      alive->main_thread().post([weak, ready, parsed, reply]() mutable {
        if (auto shell = weak.lock()) {
          shell->bridge().run(shell->app(), std::move(*ready), std::move(*parsed), std::move(reply));
        }
      });
    }
  });
}

// The whole body is read: a segment is joined on the pool, as a large body
// is parsed there.
void dispatch_read(std::shared_ptr<ChannelRequest> pending) {
  pending->segment ? dispatch_large(std::move(pending)) : dispatch(std::move(pending));
}

void read_more(std::shared_ptr<ChannelRequest> pending);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<ChannelRequest>> holder(static_cast<std::shared_ptr<ChannelRequest>*>(data));
  std::shared_ptr<ChannelRequest> pending = std::move(*holder);
  try {
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (bytes == nullptr) {
      g_error_free(error);
      pending->answer_text(400, "could not read the call");
      return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
      g_bytes_unref(bytes);
      dispatch_read(std::move(pending));
      return;
    }
    if (pending->call.body.size() + size > kMaxBodyBytes) {
      g_bytes_unref(bytes);
      pending->answer_text(413, kTooLargeText);
      return;
    }
    pending->call.body.insert(pending->call.body.end(), chunk, chunk + size);
    g_bytes_unref(bytes);
    if (pending->call.body.size() > kMainThreadBodyBytes || pending->segment) {
      dispatch_large(std::move(pending));
      return;
    }
    read_more(std::move(pending));
  } catch (...) {
    pending->answer_text(500, "the call failed in the shell");
  }
}

void read_more(std::shared_ptr<ChannelRequest> pending) {
  GInputStream* stream = pending->body_stream.get();
  auto* holder = new std::shared_ptr<ChannelRequest>(std::move(pending));
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, &on_body_chunk, holder);
}

void accept(GtkShell& shell, WebKitURISchemeRequest* request) {
  // No Origin header means no origin the engine vouched for: an opaque one,
  // which no grant matches.
  const char* origin = request_header(request, "Origin");
  auto pending = std::make_shared<ChannelRequest>(shell.weak_from_this(), request, origin != nullptr ? origin : "null");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string verb = method != nullptr ? method : "";

  if (verb == "OPTIONS") {
    // The engine sends no preflight to this scheme; should one come, it learns
    // nothing beyond what a call may carry.
    pending->answer_text(204, "");
    return;
  }
  if (verb != "POST") {
    pending->answer_text(405, "calls are posted");
    return;
  }
  auto label = shell.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (!label) {
    pending->drop_now();  // a web view that is no window of ours
    return;
  }
  pending->call.window_label = *label;
  // The check matches grants against both labels; each window has one web
  // view, named like it.
  pending->call.webview_label = *label;
  const char* path = webkit_uri_scheme_request_get_path(request);
  pending->call.command_key = bridge_command_key(path != nullptr ? path : "");
  if (const char* type = request_header(request, "Content-Type"); type != nullptr) {
    pending->call.content_type = type;
  }
  if (const char* key = request_header(request, std::string(INVOKE_KEY_HEADER).c_str()); key != nullptr) {
    pending->call.invoke_key = std::string(key);
  }
  if (const char* segment = request_header(request, std::string(detail::CALL_SEGMENT_HEADER).c_str());
      segment != nullptr) {
    pending->segment = detail::parse_call_segment(segment);
    if (!pending->segment) {
      pending->answer_text(400, "the segment header of the call is malformed");
      return;
    }
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    dispatch_read(std::move(pending));
    return;
  }
  pending->body_stream = GRef<GInputStream>::adopt(body);
  read_more(std::move(pending));
}

}  // namespace

std::shared_ptr<detail::CallSegments> new_channel_call_segments() {
  return std::make_shared<detail::CallSegments>(
      detail::CallSegmentLimits{.max_bytes = kMaxBodyBytes, .too_large_text = kTooLargeText});
}

void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    accept(*static_cast<GtkShell*>(data), request);
  } catch (...) {
    ChannelRequest::drop(request);
  }
}

}  // namespace platform::gtk
