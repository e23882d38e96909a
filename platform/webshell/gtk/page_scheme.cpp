/*
 * Serves the shell's two custom URL schemes from the engine's default web context. Registration
 * marks both schemes secure and CORS-enabled and binds each to a handler that receives the shell
 * as its user data. The page handler asks the shell's asset table for the requested URI and
 * returns its status, content type and body. It passes along the request's Origin header, or the
 * shell's own origin when the header is absent. Any exception still finishes the request, as a
 * plain-text 500, so no request is left unanswered.
 */
#include "page_scheme.hpp"

#include <string>

#include "gtk_shell.hpp"
#include "platform/local_pages.hpp"
#include "platform/shell_names.hpp"
#include "uri_scheme_reply.hpp"

namespace platform::gtk {

namespace {

// The scheme's own origin, used when a request carries no Origin header and on every failure
// answer.
std::string own_origin() {
  std::string origin(SHELL_PAGE_SCHEME);
  origin += "://localhost";
  return origin;
}

}  // namespace

void register_shell_schemes(GtkShell& shell) {
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string page(SHELL_PAGE_SCHEME);
  const std::string channel(SHELL_IPC_SCHEME);
  // Secure, or an https page could not reach them (mixed content); CORS-enabled,
  // so that fetch may post to them from any page.
  for (const std::string& scheme : {page, channel}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  // The shell pointer travels as user data with no destroy notify, so the handlers rely on the
  // shell outliving the context's requests.
  webkit_web_context_register_uri_scheme(context, page.c_str(), &on_page_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, channel.c_str(), &on_channel_request, &shell, nullptr);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  try {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A request without a URI is looked up as the empty string rather than dereferencing null.
    LocalPageAnswer page = serve_local_page(shell.context().assets, uri != nullptr ? uri : "");
    const char* origin = request_header(request, "Origin");
    finish_scheme_request(request, SchemeAnswer{page.status, std::move(page.content_type), std::move(page.body),
                                                origin != nullptr ? std::string(origin) : own_origin()});
  } catch (const std::exception& e) {
    // The exception's message becomes the response body.
    finish_scheme_request(request, SchemeAnswer{500, "text/plain", e.what(), own_origin()});
  } catch (...) {
    finish_scheme_request(request, SchemeAnswer{500, "text/plain", "asset server failure", own_origin()});
  }
}

}  // namespace platform::gtk
