/*
 * Decides which rendering variables to set from what the environment already holds, then writes
 * them into the process.
 */
#include "main/rendering.hpp"

#include "platform/env.hpp"

namespace quandor {

std::vector<EnvSetting> software_rendering_settings(const EnvReader& read) {
  if (read("GSK_RENDERER")) {
    return {};
  }
  // If only GDK_DEBUG is already set, the result is GSK_RENDERER=cairo and
  // WEBKIT_DISABLE_DMABUF_RENDERER=1.
  std::vector<EnvSetting> settings{{"GSK_RENDERER", "cairo"}};
  if (!read("GDK_DEBUG")) {
    settings.push_back({"GDK_DEBUG", "gl-disable"});
  }
  if (!read("WEBKIT_DISABLE_DMABUF_RENDERER")) {
    settings.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
  }
  return settings;
}

void choose_software_rendering() {
  for (const EnvSetting& setting : software_rendering_settings(&platform::read_env)) {
    // Fails only when memory runs out; the toolkit's defaults then stay.
    (void)platform::write_env(setting.name, setting.value);
  }
}

}  // namespace quandor
