#pragma once
// Constant data generated at build time: the splash page's Brotli stream and
// the default window icon's pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quandor::embedded {

extern const std::span<const std::uint8_t> SPLASH_PAGE_BROTLI;
extern const std::size_t SPLASH_PAGE_SIZE;  // bytes of the page before compression

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 32;
extern const std::array<std::uint8_t, 4096> WINDOW_ICON_RGBA;

}  // namespace quandor::embedded
