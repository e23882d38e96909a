// Temporary stand-in until the GTK backend lands (delete with it).
#include "platform/shell_builder.hpp"

namespace platform {
namespace {
class PendingBackend : public detail::ShellBackend {
 public:
  Status run(ShellConfig, AppContext) override { return fail("the GTK backend is not built yet"); }
};
}  // namespace
ShellBuilder shell_builder() { return ShellBuilder(std::make_unique<PendingBackend>()); }
}  // namespace platform
