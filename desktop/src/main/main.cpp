#include "context/app_context.hpp"
#include "main/rendering.hpp"
#include "main/startup.hpp"

int main() {
  // The environment is read by GTK and the engine when they initialise and
  // is shared by every thread: chosen here, first, while there is one thread.
  quandor::choose_software_rendering();
  return quandor::main_body(platform::shell_builder(), &quandor::build_app_context);
}
