// This process's own arguments and working directory.
#include "platform/own_launch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::string> own_launch_arguments() {
  // The kernel keeps them NUL-separated, each with its NUL.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string own_working_directory() {
  std::string cwd;
  if (char* path = ::getcwd(nullptr, 0); path != nullptr) {
    cwd = path;
    std::free(path);
  }
  return cwd;
}

}  // namespace platform
