#pragma once
// Text compressed the way the build stores the program's own pages.
#include <cstdint>
#include <string>
#include <vector>

namespace gtk_test {

[[nodiscard]] std::vector<std::uint8_t> brotli(const std::string& text);

}  // namespace gtk_test
