// The update command's arguments ("url", "nome") through its checks: only an
// https address on the service host or a subdomain passes, and the file name
// is always one plain, visible name taken from the end of "nome".
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/update_download.hpp"
#include "platform/url.hpp"
#include "shell/app_constants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string url_text = input.ConsumeRandomLengthString();
  const std::string nome = input.ConsumeRemainingBytesAsString();

  if (auto url = platform::url_from_text(url_text); url && quandor::installer_address_ok(*url)) {
    const std::string service(quandor::SERVICE_HOST);
    if (url->scheme != "https" || !url->host) std::abort();
    const std::string& host = *url->host;
    if (host != service && !host.ends_with("." + service)) std::abort();
  }

  const auto cut = nome.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? nome : nome.substr(cut + 1);
  auto name = quandor::installer_file_name(nome);
  if (name.has_value() != (!last.empty() && last.front() != '.')) std::abort();
  if (name && (*name != last || name->find_first_of("/\\") != std::string::npos)) std::abort();
  return 0;
}
