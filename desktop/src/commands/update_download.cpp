// The update download: address and name tests, the updates folder, and the
// blocking job that cleans the folder, downloads and writes the installer.
#include "commands/update_download.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/braces.hpp"
#include "platform/byte_buffer.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "shell/navigation_policy.hpp"

namespace quandor {

namespace {

using platform::fail;
using platform::fill_braces;

// Beside the updates folder, not inside it, so the clean-up never sees it.
std::string lock_path_for(std::string_view folder) { return std::string(folder) + ".lock"; }

// The job's result with the lock that keeps other downloads out until the
// installer has been handed to the opener.
struct LockedDownload {
  platform::Result<std::string> saved;
  std::shared_ptr<platform::FileLock> lock;
};

// Relative to the folder's descriptor, so a link put in place of the folder
// cannot steer the deletions elsewhere. Temporaries that a killed download
// left (PARTIAL_FILE_PREFIX) are regular files and go with the rest.
void clean_up(const platform::OpenFolder& folder) {
  auto entries = platform::list_directory(folder);
  if (!entries) {
    return;  // nothing to clean, or nothing we can clean: the download goes on
  }
  for (const auto& entry : *entries) {
    if (platform::is_regular_file(folder, entry.name)) {
      (void)platform::delete_file(folder, entry.name);  // a file that stays is no reason to stop
    }
  }
}

}  // namespace

bool installer_address_ok(const platform::ParsedUrl& url) { return url.scheme == "https" && is_service_host(url); }

std::optional<std::string> installer_file_name(std::string_view nome) {
  auto cut = nome.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? nome : nome.substr(cut + 1);
  if (name.empty() || name.front() == '.') {
    return std::nullopt;
  }
  return std::string(name);
}

platform::Result<std::string> updates_dir(const platform::ShellApp& app) {
  auto local = platform::app_local_folder(app);
  if (!local) {
    return fail(fill_braces("nao achei a pasta do app: {}", {local.error()}));
  }
  std::string folder = platform::join_path(*local, UPDATES_FOLDER);
  if (auto made = platform::make_directories(folder); !made) {
    return fail(fill_braces("nao consegui criar a pasta: {}", {made.error()}));
  }
  // An existing link (to a folder or not) passes the step above; it is no
  // updates folder of ours.
  if (auto opened = platform::open_folder(folder); !opened) {
    return fail(fill_braces("nao consegui criar a pasta: {}", {opened.error()}));
  }
  return folder;
}

platform::Result<std::string> download_installer_job(DownloadJob job, const platform::HttpClientOptions& http) {
  // Opened once, without following a link: the clean-up and the write both
  // act on this folder, whatever its path names later.
  auto folder = platform::open_folder(job.folder);
  if (!folder) {
    return fail(fill_braces("nao consegui criar a pasta: {}", {folder.error()}));
  }
  clean_up(*folder);

  // One buffer for the whole body, reserved once so that it is never moved or
  // copied: room for the limit as address space, and the announced length
  // made resident up front when the body comes unencoded.
  platform::ByteBuffer body;
  std::string buffer_error;
  auto reserve = [&](std::size_t expected) {
    if (body.reserved()) {
      return;
    }
    if (auto reserved = body.reserve(MAX_DOWNLOAD_BYTES, expected); !reserved) {
      buffer_error = reserved.error();
    }
  };
  auto on_start = [&](const platform::HttpResponseStart& start) {
    bool known = start.content_length && !start.encoded;
    reserve(known ? static_cast<std::size_t>(std::min<std::uint64_t>(*start.content_length, MAX_DOWNLOAD_BYTES)) : 0);
  };
  auto on_body = [&](std::string_view piece) {
    if (!body.reserved() && buffer_error.empty()) {
      reserve(0);
    }
    if (!buffer_error.empty()) {
      return false;
    }
    body.append(piece);  // whatever is past the limit is left unread
    return body.size() < MAX_DOWNLOAD_BYTES;
  };
  auto got = platform::web_get(job.url, on_start, on_body, http);
  if (!got) {
    const char* templ =
        got.error().kind == platform::HttpFailure::read ? "falhou no meio do download: {}" : "nao consegui baixar: {}";
    return fail(fill_braces(templ, {got.error().message}));
  }
  if (!buffer_error.empty()) {
    return fail(fill_braces("falhou no meio do download: {}", {buffer_error}));
  }
  if (body.size() < MIN_INSTALLER_BYTES) {
    return fail("o arquivo veio pequeno demais \u2014 download incompleto");
  }
  // Written aside and renamed when complete: the installer's name never holds
  // a partial file, not even after a crash, and a failed write leaves nothing.
  if (auto written = platform::write_new_file(*folder, job.file_name, body.view()); !written) {
    return fail(fill_braces("nao consegui gravar: {}", {written.error()}));
  }
  return platform::join_path(job.folder, job.file_name);
}

void baixar_atualizacao(platform::CommandRequest request) { baixar_atualizacao(std::move(request), {}); }

void baixar_atualizacao(platform::CommandRequest request, DownloadWiring wiring) {
  platform::ShellApp app = request.app;
  auto url_text = platform::command_arg(request, DOWNLOAD_COMMAND, "url", platform::ArgNeed::required);
  if (!url_text) {
    return platform::send_reply(request, fail(url_text.error()));
  }
  auto nome = platform::command_arg(request, DOWNLOAD_COMMAND, "nome", platform::ArgNeed::required);
  if (!nome) {
    return platform::send_reply(request, fail(nome.error()));
  }
  auto url = platform::url_from_text(**url_text);
  if (!url) {
    return platform::send_reply(request, fail("endereco invalido"));
  }
  if (!installer_address_ok(*url)) {
    return platform::send_reply(request, fail("so baixo instalador do site do Vorlix, por https"));
  }
  auto file_name = installer_file_name(**nome);
  if (!file_name) {
    return platform::send_reply(request, fail("nome de arquivo invalido"));
  }
  auto folder = updates_dir(app);
  if (!folder) {
    return platform::send_reply(request, fail(folder.error()));
  }

  // Downloads run one at a time: each holds the lock from its clean-up until
  // its installer has been opened, so no other call deletes it in between.
  std::string lock_path = lock_path_for(*folder);
  DownloadJob job{std::move(*folder), std::move(*url), std::move(*file_name)};
  auto http = wiring.http;
  std::function<LockedDownload()> blocking = [job = std::move(job), http, lock_path,
                                              download = std::move(wiring.download)]() {
    auto lock = platform::lock_file_exclusive(lock_path);
    // Without a lock file (a read-only parent, say) the download still runs.
    LockedDownload out{download ? download(job, http) : download_installer_job(job, http), lock ? *lock : nullptr};
    return out;
  };
  std::function<void(platform::Result<LockedDownload>)> then =
      [request = std::move(request), open_file = std::move(wiring.open_file)](platform::Result<LockedDownload> done) {
        if (!done) {
          return platform::send_reply(request, fail(fill_braces("erro interno: {}", {done.error()})));
        }
        if (!done->saved) {
          return platform::send_reply(request, fail(done->saved.error()));
        }
        std::string path = platform::utf8_lossy(*done->saved);
        (void)open_file(path);  // the installer is saved either way; the page gets its path
        done->lock.reset();
        platform::send_reply(request, nlohmann::json(path));
      };
  platform::start_blocking_job<LockedDownload>(app, std::move(blocking), std::move(then));
}

}  // namespace quandor
