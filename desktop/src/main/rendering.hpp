#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandor {

struct EnvSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvSetting&) const = default;
};

using EnvReader = std::function<std::optional<std::string>(std::string_view)>;

// Software rendering the whole way down: GTK's cairo renderer, no GL in GDK,
// and WebKit's DMA-BUF renderer off. Under software rendering, GL costs
// start-up time (GDK sets up llvmpipe even for cairo) and memory, and draws
// nothing better. A user who set GSK_RENDERER chose the renderer: nothing is
// set then, so `GSK_RENDERER=gl` turns GPU rendering back on where a driver
// is. A GDK_DEBUG or WEBKIT_DISABLE_DMABUF_RENDERER the user set is kept.
[[nodiscard]] std::vector<EnvSetting> software_rendering_settings(const EnvReader& read);

// Applies the settings above to this process. Called once from the entry,
// before GTK initialises and before any thread exists.
void choose_software_rendering();

}  // namespace quandor
