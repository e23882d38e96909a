#pragma once
// The page commands' own copies of the identity values, and their limits.
#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace quandor::commands {

inline constexpr std::string_view APP_VERSION = "0.1.7";
inline constexpr std::string_view PRODUCT_WORD = "Vorlix";

// Lower-case pieces of a name that mark a thermal receipt printer, tried in
// this order ("térmica" is 8 bytes in UTF-8).
inline constexpr std::array<std::string_view, 11> THERMAL_KEYWORDS = {
    "tm-t", "tm_t", "receipt", "pos-80", "pos80", "esc/pos", "escpos", "termica", "térmica", "thermal", "80mm"};

inline constexpr std::string_view PRINTER_APPS_DIR = "Library/Printers";
inline constexpr std::string_view CUPS_PRINTER_PAGE = "http://localhost:631/printers/{}";
inline constexpr std::size_t MAX_PRINTER_NAME_BYTES = 256;

inline constexpr std::size_t MAX_PRINT_BYTES = 2 * 1024 * 1024;
inline constexpr std::size_t MAX_TITLE_CHARS = 80;
inline constexpr std::string_view DEFAULT_PRINT_TITLE = PRODUCT_WORD;

// The spooler's tools, found on the search path.
inline constexpr std::string_view LISTING_TOOL = "lpstat";
inline constexpr std::string_view PRINT_TOOL = "lp";

// What starts a printer's queue application or the spooler's page, found on
// the search path: "open" on macOS, "xdg-open" on Linux.
inline constexpr std::string_view MACOS_QUEUE_OPENER = "open";
inline constexpr std::string_view LINUX_QUEUE_OPENER = "xdg-open";
inline constexpr std::string_view QUEUE_OPENER = LINUX_QUEUE_OPENER;

// A listing run ("lpstat -e" or "-d") that has not ended after this long is
// killed and counts as failed: an empty list, or no default. A spooler that
// takes the connection and never answers would otherwise hold the call.
inline constexpr std::chrono::milliseconds LPSTAT_TIME_LIMIT{10'000};

// An "lp" that neither takes its input, nor writes an error, nor ends for
// this long is killed, and the page hears "lp: nao respondeu em 60 s".
inline constexpr std::chrono::seconds LP_TIME_LIMIT{60};

}  // namespace quandor::commands
