/*
 * Ignores SIGPIPE process-wide, so writes to closed pipes return EPIPE.
 */
#include <csignal>

#include "platform/process.hpp"

namespace platform {

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
