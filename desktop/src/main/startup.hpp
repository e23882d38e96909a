#pragma once
#include <cstddef>
#include <string_view>

#include "platform/app_context.hpp"
#include "platform/shell_builder.hpp"

namespace quandor {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8'388'608;
inline constexpr std::string_view CONTEXT_THREAD_NAME = "quandor-compiled-context-builder";
inline constexpr std::string_view CONTEXT_FAILURE_LINE = "erro: o contexto do Vorlix App Quandor nao foi montado";
inline constexpr int STARTUP_FAILURE_STATUS = 101;

using ContextBuilder = platform::Result<platform::AppContext> (*)(platform::AssetTable assets);

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. Ends the process with status 101 when the thread cannot start or the
// building fails.
[[nodiscard]] platform::AppContext build_context_or_exit(platform::AssetTable assets, ContextBuilder build);

// The setup step, run once on the main thread when the event loop is ready.
[[nodiscard]] platform::Status setup_app(platform::ShellApp app);

// The program's entry body: configures the shell, builds the context, runs;
// gives the exit status for `main` to return.
int main_body(platform::ShellBuilder builder, ContextBuilder build);

}  // namespace quandor
