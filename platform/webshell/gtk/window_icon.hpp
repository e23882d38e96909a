#pragma once
// The default window icon from the context's RGBA pixels. GTK 4 names window
// icons through the icon theme, so the pixels go as a PNG into a private
// folder (laid out as the fallback theme) that joins the theme's search path.
#include <string>

#include "platform/app_context.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

class IconFolder {
 public:
  IconFolder() = default;
  ~IconFolder();  // removes the folder and its file
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  // Writes the icon as `name`.png and makes it the default window icon.
  // Needs the display (after GTK has started).
  [[nodiscard]] Status install(const DefaultWindowIcon& icon, const std::string& name);

 private:
  std::string folder_;
  std::string apps_;
  std::string file_;
};

}  // namespace platform::gtk
