// The image area: images from pixels, from file bytes and from files, kept
// in the calling window's resource table.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "area_common.hpp"
#include "platform/base64.hpp"
#include "platform/errno_text.hpp"
#include "platform/page_paths.hpp"

namespace platform {

namespace {

using detail::AreaArgs;

// An image file larger than this could never fit the image memory either.
constexpr std::size_t kMaxImageFileBytes = MAX_PAGE_IMAGE_BYTES;

// Every command handler reads this context: the backend decodes images and the states hold each
// window's resource table.
struct ImageArea {
  AreaContext context;
};

// Decodes a required Base64 text argument. A decoding failure names both the key and the command,
// so the page sees which argument was wrong.
Result<std::vector<std::uint8_t>> base64_arg(const AreaArgs& args, std::string_view key) {
  AREA_TRY(text, args.text(key));
  auto bytes = base64_decode(text);
  if (!bytes) {
    return fail(invalid_args_text(key, args.command(), "invalid value: no Base64 text: " + bytes.error()));
  }
  return std::move(*bytes);
}

// The image is wrapped in a shared_ptr and added to the table of request.window_label. The reply
// is the new resource id, or the table's failure.
CommandReply keep(ImageArea& area, const ServiceRequest& request, ImageData image) {
  auto shared = std::make_shared<ImageData>(std::move(image));
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    AREA_TRY(rid, state.resources.add(Resource(shared)));
    return rid;
  });
}

// Any decoded image must have sides from 1 to MAX_IMAGE_SIDE. For example, a 0 x 10 image or one
// wider than the limit is refused with its actual size in the message.
Result<ImageData> decoded(ImageArea& area, std::span<const std::uint8_t> bytes) {
  auto image = area.context.backend->decode_image(bytes);
  if (!image) {
    return fail("the bytes are no PNG or JPEG image: " + image.error());
  }
  if (image->width == 0 || image->height == 0 || image->width > MAX_IMAGE_SIDE || image->height > MAX_IMAGE_SIDE) {
    return fail(fill_braces("the image is {} x {}, at most {} x {} is allowed",
                            {std::to_string(image->width), std::to_string(image->height),
                             std::to_string(MAX_IMAGE_SIDE), std::to_string(MAX_IMAGE_SIDE)}));
  }
  return image;
}

CommandReply new_image(ImageArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(width, args.integer("width", 1, MAX_IMAGE_SIDE));
  AREA_TRY(height, args.integer("height", 1, MAX_IMAGE_SIDE));
  AREA_TRY(rgba, base64_arg(args, "rgba"));
  // The factors are cast to size_t before they are multiplied. For example, width 3 and height 2
  // need 3 * 2 * 4 = 24 bytes, and any other length fails.
  const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (rgba.size() != needed) {
    return fail(fill_braces(
        "the RGBA bytes are {} long, a {} x {} image needs {}",
        {std::to_string(rgba.size()), std::to_string(width), std::to_string(height), std::to_string(needed)}));
  }
  return keep(area, request,
              ImageData{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)});
}

CommandReply from_bytes(ImageArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(bytes, base64_arg(args, "bytes"));
  AREA_TRY(image, decoded(area, bytes));
  return keep(area, request, std::move(image));
}

// The file's real path (links followed) when the calling page may read it.
Result<std::string> readable_path(ImageArea& area, const ServiceRequest& request, std::string_view path) {
  // A relative path is resolved under the application's resource folder and then normalized, so
  // "icons/a.png" becomes the resource folder followed by "/icons/a.png".
  AREA_TRY(resource, detail::app_folder(area.context, detail::AppFolder::resource));
  const std::string wanted =
      path_is_absolute(path) ? normalize_path(path) : normalize_path(resource + "/" + std::string(path));
  const std::vector<std::string> folders = detail::confinement_folders(area.context);
  // A local page skips confinement entirely and gets back the resolved path of whatever it names.
  if (!request.local_page) {
    // Refused before the file is even looked at, so that a page learns
    // nothing about files outside.
    if (auto confined = confine_path(wanted, folders); !confined) {
      return fail(confined.error());
    }
  }
  // realpath fails for a file that does not exist, and the message then carries the errno text.
  char real[PATH_MAX];
  if (realpath(wanted.c_str(), real) == nullptr) {
    return fail(fill_braces("cannot read the image `{}`: {}", {wanted, errno_text(errno)}));
  }
  if (request.local_page) {
    return std::string(real);
  }
  // Compared with links followed on both sides, so a link inside the folders
  // that points out of them is refused, and a folder reached through a link
  // still counts.
  std::vector<std::string> real_folders;
  for (const std::string& folder : folders) {
    char real_folder[PATH_MAX];
    // A folder that cannot be resolved is kept as written, so it still takes part in the
    // comparison.
    real_folders.push_back(realpath(folder.c_str(), real_folder) != nullptr ? std::string(real_folder) : folder);
  }
  if (auto confined = confine_path(real, real_folders); !confined) {
    return fail(fill_braces("the path `{}` is outside the application's folders", {wanted}));
  }
  return std::string(real);
}

CommandReply from_path(ImageArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(path, args.text("path"));
  AREA_TRY(real, readable_path(area, request, path));
  // The file is read in 64 KiB chunks, and the size is checked after each chunk. Reading therefore
  // stops at most one chunk past the cap, instead of loading a huge file in full.
  std::ifstream file(real, std::ios::binary);
  if (!file) {
    return fail(fill_braces("cannot read the image `{}`", {real}));
  }
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  // The final short read sets failbit, but gcount is still above zero, so the tail is appended
  // before the loop ends.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + file.gcount());
    if (bytes.size() > kMaxImageFileBytes) {
      return fail(fill_braces("the image `{}` is larger than {} bytes", {real, std::to_string(kMaxImageFileBytes)}));
    }
  }
  AREA_TRY(image, decoded(area, bytes));
  return keep(area, request, std::move(image));
}

Result<std::shared_ptr<ImageData>> image_of(ImageArea& area, const ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  return area.context.states->with(request.window_label, [&](PageState& state) { return state.resources.image(rid); });
}

CommandReply rgba(ImageArea& area, ServiceRequest& request) {
  AREA_TRY(image, image_of(area, request));
  // The pixels go back as Base64 text, the same form that "new" accepts.
  return base64_encode(std::string_view(reinterpret_cast<const char*>(image->rgba.data()), image->rgba.size()));
}

CommandReply size(ImageArea& area, ServiceRequest& request) {
  AREA_TRY(image, image_of(area, request));
  return nlohmann::json{{"width", image->width}, {"height", image->height}};
}

// These are the command names that run_area_command matches against the request.
constexpr std::pair<std::string_view, detail::AreaCommand<ImageArea>> kCommands[] = {
    {"new", &new_image}, {"from_bytes", &from_bytes}, {"from_path", &from_path}, {"rgba", &rgba}, {"size", &size},
};

}  // namespace

ServiceHandler image_commands(AreaContext context) {
  auto area = std::make_shared<ImageArea>(ImageArea{std::move(context)});
  // Every call to the returned handler shares the one ImageArea that the lambda captures.
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
