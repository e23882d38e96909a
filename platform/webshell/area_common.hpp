#pragma once
// What the area files share: the window a command is about, and the JSON
// forms of points, sizes and monitors.
#include <string>

#include <nlohmann/json.hpp>

#include "area_args.hpp"
#include "platform/braces.hpp"
#include "platform/shell_areas.hpp"

namespace platform::detail {

inline std::string window_not_found_text(std::string_view label) {
  return fill_braces("window `{}` not found", {label});
}

// The window a query is about: its "label", or the calling window.
inline Result<std::string> queried_window(const AreaArgs& args, const ServiceRequest& request) {
  AREA_TRY(label, args.optional_text("label"));
  return label ? *label : request.window_label;
}

// The window a changing command acts on: only ever the calling one.
inline Result<std::string> own_window(const AreaArgs& args, const ServiceRequest& request) {
  AREA_TRY(label, args.optional_text("label"));
  if (label && *label != request.window_label) {
    return fail(fill_braces("a page may change only its own window, not `{}`", {*label}));
  }
  return request.window_label;
}

inline nlohmann::json point_json(const PixelPoint& p) { return {{"x", p.x}, {"y", p.y}}; }
inline nlohmann::json size_json(const PixelSize& s) { return {{"width", s.width}, {"height", s.height}}; }

inline nlohmann::json monitor_json(const MonitorFacts& m) {
  return {{"name", m.name ? nlohmann::json(*m.name) : nlohmann::json()},
          {"position", point_json(m.position)},
          {"size", size_json(m.size)},
          {"work_area", {{"position", point_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scale_factor", m.scale_factor}};
}

// The application's own folder of one kind, from the backend's folders.
enum class AppFolder { data, local_data, config, cache, log, resource };

inline Result<std::string> app_folder(const AreaContext& context, AppFolder which) {
  auto under = [&](KnownFolder base, std::string_view tail) -> Result<std::string> {
    AREA_TRY(root, context.backend->known_folder(base));
    if (context.identity.identifier.empty()) {
      return fail("the application has no identifier");
    }
    std::string path = root + "/" + context.identity.identifier;
    if (!tail.empty()) {
      path += "/";
      path += tail;
    }
    return path;
  };
  switch (which) {
    case AppFolder::data:
    case AppFolder::local_data:
      return under(KnownFolder::data_home, "");
    case AppFolder::config:
      return under(KnownFolder::config_home, "");
    case AppFolder::cache:
      return under(KnownFolder::cache_home, "");
    case AppFolder::log:
      return under(KnownFolder::data_home, "logs");
    case AppFolder::resource:
      return context.backend->known_folder(KnownFolder::resource);
  }
  return fail("unknown folder");
}

// The folders a remote page's paths must stay in.
inline std::vector<std::string> confinement_folders(const AreaContext& context) {
  std::vector<std::string> folders;
  for (AppFolder which : {AppFolder::data, AppFolder::config, AppFolder::cache, AppFolder::resource}) {
    if (auto folder = app_folder(context, which)) {
      folders.push_back(std::move(*folder));
    }
  }
  return folders;
}

}  // namespace platform::detail
