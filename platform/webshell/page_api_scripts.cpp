// Placeholder texts until the page API scripts land.
#include "platform/page_api_scripts.hpp"

namespace platform {

std::string_view core_page_api_script() { return {}; }
std::string_view deep_link_page_api_script() { return {}; }
std::string_view opener_page_api_script() { return {}; }

}  // namespace platform
