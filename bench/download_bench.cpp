// One update download through the program's own job (clean-up, HTTP client,
// one buffer, one write), timed, with the process's peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/update_download.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: download_bench URL CA_FILE FOLDER [RESOLVE...]\n");
    return 2;
  }
  auto url = platform::url_from_text(argv[1]);
  if (!url) {
    std::fprintf(stderr, "bad address: %s\n", url.error().c_str());
    return 2;
  }
  platform::HttpClientOptions http;
  http.ca_file = argv[2];
  for (int i = 4; i < argc; ++i) {
    http.resolve.emplace_back(argv[i]);
  }
  auto started = std::chrono::steady_clock::now();
  auto saved = quandor::download_installer_job(quandor::DownloadJob{argv[3], *url, "bench-installer.bin"}, http);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.6f\npeak_rss_kib %ld\n", seconds, usage.ru_maxrss);
  return 0;
}
