#pragma once
// The system layer's name for the one errno text helper.
#include "platform/errno_text.hpp"

namespace platform::detail {

using platform::errno_text;

}  // namespace platform::detail
