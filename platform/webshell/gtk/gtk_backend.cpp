// The backend linked into the program: shell_builder() gives a builder that
// runs the GTK shell.
#include "gtk_shell.hpp"
#include "platform/shell_builder.hpp"

namespace platform {

namespace {

class GtkBackend final : public detail::ShellBackend {
 public:
  Result<int> run(ShellConfig config, AppContext context) override {
    auto shell = gtk::GtkShell::create(std::move(config), std::move(context));
    Result<gtk::GtkShell::Built> built = shell->build();
    if (!built || *built == gtk::GtkShell::Built::launch_forwarded) {
      shell->shutdown();
      if (!built) {
        return fail(built.error());
      }
      return 0;  // the running instance has the launch
    }
    // Non-zero after the shell's own start-up failure (the setup step), which
    // it has reported.
    const int status = shell->run_loop();
    shell->shutdown();
    return status;
  }
};

}  // namespace

ShellBuilder shell_builder() { return ShellBuilder(std::make_unique<GtkBackend>()); }

}  // namespace platform
