#pragma once
// "baixar_atualizacao": fetch an update installer from the service over
// HTTPS into the updates folder, open it with the system, answer its path.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"
#include "platform/url.hpp"

namespace quandor {

inline constexpr std::string_view DOWNLOAD_COMMAND = "baixar_atualizacao";
inline constexpr std::string_view UPDATES_FOLDER = "atualizacoes";
inline constexpr std::size_t MAX_DOWNLOAD_BYTES = 209'715'200;  // 200 MiB
inline constexpr std::size_t MIN_INSTALLER_BYTES = 100'000;

// What the command hands to the blocking job; the job owns it.
struct DownloadJob {
  std::string folder;
  platform::ParsedUrl url;
  std::string file_name;  // already tested
};

// What the download reaches outside the program. The defaults are the
// program's own; tests hand a test CA and a recording opener.
struct DownloadWiring {
  platform::HttpClientOptions http;
  std::function<platform::Status(std::string_view)> open_file = [](std::string_view path) {
    return platform::open_with_system(path);
  };
  // In the place of download_installer_job when set (tests: a job that fails).
  std::function<platform::Result<std::string>(const DownloadJob&, const platform::HttpClientOptions&)> download;
};

// The command body, run as a task; answers the request itself.
void baixar_atualizacao(platform::CommandRequest request);
void baixar_atualizacao(platform::CommandRequest request, DownloadWiring wiring);

// The updates folder, created with its missing parents on every call.
[[nodiscard]] platform::Result<std::string> updates_dir(const platform::ShellApp& app);

// Blocking: empties the folder of regular files, downloads, writes the file;
// gives the saved file's path or the error text for the page.
[[nodiscard]] platform::Result<std::string> download_installer_job(DownloadJob job,
                                                                   const platform::HttpClientOptions& http = {});

// https on the service host or one of its subdomains.
[[nodiscard]] bool installer_address_ok(const platform::ParsedUrl& url);
// The last path part of "nome" ("/" or backslash); nothing when it is empty
// or begins with ".".
[[nodiscard]] std::optional<std::string> installer_file_name(std::string_view nome);

}  // namespace quandor
