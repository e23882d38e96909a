// The link opener: addresses checked against its scope, then opened by the
// system's default handler on a task thread.
#include "platform/link_opener.hpp"

#include <set>

#include "platform/braces.hpp"
#include "platform/command.hpp"
#include "platform/shell_commands.hpp"
#include "platform/url.hpp"
#include "service_args.hpp"

namespace platform {

namespace {

// With no list, the result is empty. Each entry must be an object with a string "url", and the
// first entry that is not, or whose pattern fails to compile, fails the whole list.
Result<std::vector<GlobPattern>> url_globs(const std::optional<std::vector<nlohmann::json>>& entries) {
  std::vector<GlobPattern> globs;
  if (!entries) {
    return globs;
  }
  for (const nlohmann::json& entry : *entries) {
    auto url = entry.is_object() ? entry.find("url") : entry.end();
    if (!entry.is_object() || url == entry.end() || !url->is_string()) {
      return fail("link-opener: entrada de escopo sem \"url\": " +
                  entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    Result<GlobPattern> glob = compile_glob(url->get<std::string>());
    if (!glob) {
      return fail("invalid pattern: " + glob.error());
    }
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// The folder that holds an absolute path ("/" for a top-level entry).
std::optional<std::string> parent_folder(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  // Trailing slashes are trimmed first. So "/a/b/" gives "/a", "/top" gives "/", and "/" stays
  // "/".
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  std::size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// An array under "paths" wins, and every item in it must be text. If "paths" is missing or is not
// an array, a single required "path" is read instead.
Result<std::vector<std::string>> reveal_paths(const ServiceRequest& request) {
  const nlohmann::json* object = detail::args_object(request);
  std::vector<std::string> paths;
  if (object != nullptr) {
    if (auto list = object->find("paths"); list != object->end() && list->is_array()) {
      for (const nlohmann::json& item : *list) {
        if (!item.is_string()) {
          return fail("invalid argument `paths` of the command `reveal_in_folder`: expected texts");
        }
        paths.push_back(item.get<std::string>());
      }
      return paths;
    }
  }
  Result<std::string> one = detail::required_text_arg(request, "path");
  if (!one) {
    return fail(one.error());
  }
  paths.push_back(std::move(*one));
  return paths;
}

}  // namespace

// Both lists must compile before the opener is filled in. An empty open function falls back to
// system_opener.
Result<LinkOpener> LinkOpener::from_scope(const ScopeLists& scope, OpenFn open) {
  LinkOpener opener;
  auto allow = url_globs(scope.allow);
  if (!allow) {
    return fail(allow.error());
  }
  auto deny = url_globs(scope.deny);
  if (!deny) {
    return fail(deny.error());
  }
  opener.allow_ = std::move(*allow);
  opener.deny_ = std::move(*deny);
  opener.open_ = open ? std::move(open) : system_opener();
  return opener;
}

Result<LinkOpener> LinkOpener::from_access_list(const AccessList& list, OpenFn open) {
  // With no scope for this service, both lists are empty, so url_allowed refuses every address.
  auto found = list.global_scopes.find(LINK_OPENER_SERVICE);
  return from_scope(found == list.global_scopes.end() ? ScopeLists{} : found->second, std::move(open));
}

bool LinkOpener::url_allowed(std::string_view url) const {
  // Matched on the parsed address, so that "HTTP://X" and "http://x/" are one.
  Result<ParsedUrl> parsed = url_from_text(url);
  if (!parsed) {
    return false;
  }
  // Deny patterns are checked first, so an address that matches both lists is refused. An address
  // that matches no allow pattern is refused as well.
  for (const GlobPattern& deny : deny_) {
    if (glob_match(deny, parsed->href)) {
      return false;
    }
  }
  for (const GlobPattern& allow : allow_) {
    if (glob_match(allow, parsed->href)) {
      return true;
    }
  }
  return false;
}

bool LinkOpener::handle(ServiceRequest& request) const {
  if (request.command == OPENER_OPEN_URL) {
    Result<std::string> url = detail::required_text_arg(request, "url");
    if (!url) {
      request.reply.send(fail(url.error()));
      return true;
    }
    Result<std::optional<std::string>> program = detail::text_arg(request, "with");
    if (!program) {
      request.reply.send(fail(program.error()));
      return true;
    }
    // Any value under "with" is refused, even for an address the scope allows.
    if (*program) {
      // Starting a program that a page names is more than opening an address.
      request.reply.send(fail("not supported: opening with another program (" + **program + ")"));
      return true;
    }
    if (!url_allowed(*url)) {
      request.reply.send(fail("not allowed to open the address: " + *url));
      return true;
    }
    // The address that gets opened is the parsed href, not the page's raw text. url_allowed has
    // already parsed this same text successfully, so the dereference holds.
    std::string target = url_from_text(*url)->href;
    // The task gets copies of the open function and the reply, and it answers from the task
    // thread.
    start_task(request.app, [open = open_, target = std::move(target), reply = request.reply] {
      Status opened = open(target);
      reply.send(opened ? CommandReply(nlohmann::json()) : fail("could not open the address: " + opened.error()));
    });
    return true;
  }
  if (request.command == OPENER_REVEAL_IN_FOLDER) {
    Result<std::vector<std::string>> paths = reveal_paths(request);
    if (!paths) {
      request.reply.send(fail(paths.error()));
      return true;
    }
    // Folders are kept in a set, so two files in one folder open that folder once.
    std::set<std::string> folders;
    for (const std::string& path : *paths) {
      std::optional<std::string> folder = parent_folder(path);
      if (!folder) {
        request.reply.send(fail("invalid path (it must be absolute): " + path));
        return true;
      }
      folders.insert(std::move(*folder));
    }
    // The system's file browser shows the folder; selecting the item in it
    // is beyond what the default handler offers, so this is best effort.
    start_task(request.app, [open = open_, folders = std::move(folders), reply = request.reply] {
      std::string failures;
      for (const std::string& folder : folders) {
        if (Status opened = open(folder); !opened) {
          failures += failures.empty() ? opened.error() : "; " + opened.error();
        }
      }
      reply.send(failures.empty() ? CommandReply(nlohmann::json()) : fail("could not show the folder: " + failures));
    });
    return true;
  }
  if (request.command == OPENER_OPEN_PATH) {
    // No scope names the paths a page may open, so none may be.
    Result<std::string> path = detail::required_text_arg(request, "path");
    // Every request for this command is refused. The message names the path, or the argument error
    // if the path is missing.
    request.reply.send(fail(path ? "not allowed to open the path: " + *path : path.error()));
    return true;
  }
  // False tells the caller that this command is not one of the opener's.
  return false;
}

}  // namespace platform
