#pragma once
// The link opener: opens addresses with the system's default handler and
// shows files in their folder, for the pages that the access list lets call
// it. Addresses must match the opener's allow list (its global scope: JSON
// objects {"url": "<glob over the whole address>"}) and no deny entry.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_list.hpp"
#include "platform/command.hpp"
#include "platform/glob.hpp"
#include "platform/result.hpp"

namespace platform {

class LinkOpener {
 public:
  // Opens an address or an absolute path and waits for the opener.
  using OpenFn = std::function<Status(std::string_view target)>;

  // The scope under `LINK_OPENER_SERVICE` in the list's global scopes (none:
  // nothing may be opened). Without `open`, `system_opener()` opens.
  [[nodiscard]] static Result<LinkOpener> from_access_list(const AccessList& list, OpenFn open = {});
  [[nodiscard]] static Result<LinkOpener> from_scope(const ScopeLists& scope, OpenFn open = {});

  [[nodiscard]] bool url_allowed(std::string_view url) const;

  // Its page commands; the opening runs on a task thread, so the reply
  // comes from there. False for any other name.
  bool handle(ServiceRequest& request) const;

 private:
  LinkOpener() = default;
  std::vector<GlobPattern> allow_;
  std::vector<GlobPattern> deny_;
  OpenFn open_;
};

// `open_with_system`, as an OpenFn.
[[nodiscard]] std::function<Status(std::string_view target)> system_opener();

}  // namespace platform
