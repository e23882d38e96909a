// The path area: the application's and the user's folders, and path texts.
#include "area_common.hpp"
#include "platform/page_paths.hpp"

namespace platform {

namespace {

using detail::AppFolder;
using detail::AreaArgs;
using detail::KnownFolder;

struct PathArea {
  AreaContext context;
};

struct FolderName {
  std::string_view name;
  std::optional<AppFolder> app;
  KnownFolder user;
};

// Each name maps either to an application folder (when `app` is set) or to the user's known
// folder. For entries that have `app`, the `user` field is never read by resolve_directory.
constexpr FolderName kFolders[] = {
    {"app_data", AppFolder::data, KnownFolder::data_home},
    {"app_local_data", AppFolder::local_data, KnownFolder::data_home},
    {"app_config", AppFolder::config, KnownFolder::config_home},
    {"app_cache", AppFolder::cache, KnownFolder::cache_home},
    {"app_log", AppFolder::log, KnownFolder::data_home},
    {"resource", AppFolder::resource, KnownFolder::resource},
    {"home", std::nullopt, KnownFolder::home},
    {"desktop", std::nullopt, KnownFolder::desktop},
    {"documents", std::nullopt, KnownFolder::documents},
    {"downloads", std::nullopt, KnownFolder::downloads},
    {"pictures", std::nullopt, KnownFolder::pictures},
    {"temp", std::nullopt, KnownFolder::temp},
};

// Resolves a named folder and, if `path` is given, a relative path inside it. A name outside
// kFolders and a folder the system cannot supply are both errors. With no `path`, the folder
// itself is returned.
CommandReply resolve_directory(PathArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(name, args.text("directory"));
  AREA_TRY(relative, args.optional_text("path"));
  const FolderName* found = nullptr;
  for (const FolderName& folder : kFolders) {
    if (folder.name == name) {
      found = &folder;
    }
  }
  if (found == nullptr) {
    return fail(fill_braces("unknown folder `{}`", {name}));
  }
  Result<std::string> folder =
      found->app ? detail::app_folder(area.context, *found->app) : area.context.backend->known_folder(found->user);
  if (!folder) {
    return fail(fill_braces("the folder `{}` is not known on this system", {name}));
  }
  if (!relative) {
    return *folder;
  }
  // below_folder decides whether `relative` may be joined beneath the folder; its error becomes
  // the command's reply.
  AREA_TRY(joined, below_folder(*folder, *relative));
  return joined;
}

CommandReply resolve(PathArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(paths, args.text_list("paths"));
  // The paths are resolved against the application's resource folder as the base. Failing to find
  // that folder fails the command.
  AREA_TRY(base, detail::app_folder(area.context, AppFolder::resource));
  std::string resolved = resolve_paths(base, paths);
  // A local page gets the resolved path unchecked. Any other page's result must pass confine_path
  // against the context's confinement folders, or the command fails.
  if (request.local_page) {
    return resolved;
  }
  AREA_TRY(confined, confine_path(std::move(resolved), detail::confinement_folders(area.context)));
  return confined;
}

CommandReply normalize(PathArea&, ServiceRequest& request) {
  AREA_TRY(path, AreaArgs(request).text("path"));
  return normalize_path(path);
}

CommandReply join(PathArea&, ServiceRequest& request) {
  AREA_TRY(paths, AreaArgs(request).text_list("paths"));
  return join_paths(paths);
}

CommandReply dirname(PathArea&, ServiceRequest& request) {
  AREA_TRY(path, AreaArgs(request).text("path"));
  return path_dirname(path);
}

CommandReply extname(PathArea&, ServiceRequest& request) {
  AREA_TRY(path, AreaArgs(request).text("path"));
  return path_extname(path);
}

CommandReply basename(PathArea&, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(path, args.text("path"));
  AREA_TRY(ext, args.optional_text("ext"));
  // A missing or null `ext` is treated as an empty suffix.
  return path_basename(path, ext.value_or(""));
}

CommandReply is_absolute(PathArea&, ServiceRequest& request) {
  AREA_TRY(path, AreaArgs(request).text("path"));
  return path_is_absolute(path);
}

// run_area_command picks the handler by the request's command name from this table.
constexpr std::pair<std::string_view, detail::AreaCommand<PathArea>> kCommands[] = {
    {"resolve_directory", &resolve_directory},
    {"resolve", &resolve},
    {"normalize", &normalize},
    {"join", &join},
    {"dirname", &dirname},
    {"extname", &extname},
    {"basename", &basename},
    {"is_absolute", &is_absolute},
};

}  // namespace

ServiceHandler path_commands(AreaContext context) {
  // The area sits behind a shared_ptr, so every copy of the returned handler shares one context.
  auto area = std::make_shared<PathArea>(PathArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
