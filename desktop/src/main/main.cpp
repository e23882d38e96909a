#include "context/app_context.hpp"
#include "main/startup.hpp"

int main() { return quandor::main_body(platform::shell_builder(), &quandor::build_app_context); }
