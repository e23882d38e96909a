// The backend linked into the program: shell_builder() gives a builder that
// runs the GTK shell.
#include <cstdlib>

#include "gtk_shell.hpp"
#include "platform/shell_builder.hpp"

namespace platform {

namespace {

class GtkBackend final : public detail::ShellBackend {
 public:
  Status run(ShellConfig config, AppContext context) override {
    int status = 0;
    {
      auto shell = gtk::GtkShell::create(std::move(config), std::move(context));
      if (auto built = shell->build(); !built) {
        shell->shutdown();
        return built;
      }
      status = shell->run_loop();
      shell->shutdown();
    }
    if (status != 0) {
      // The shell's own start-up failure (the setup step); already reported.
      std::exit(status);
    }
    return {};
  }
};

}  // namespace

ShellBuilder shell_builder() { return ShellBuilder(std::make_unique<GtkBackend>()); }

}  // namespace platform
