// JPEG thumbnails of photos, made on a small pool of threads of their own so that any number of
// requests at once neither holds up the loop nor takes more than the pool's threads and memory.

#include "app/core/webdav/dav_thumbnail.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "app/core/fileserver/worker_pool.h"
#include "app/core/webdav/dav_extensions.h"
#include "app/core/webdav/dav_fd.h"

namespace app::webdav {

namespace {

// Gdk-pixbuf objects are reference counted: the pointer owns one reference and drops it here.
template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref<GdkPixbuf>>;

// Built on the first call and shared by the later ones.
WorkerPool& thumbnailPool() {
  static WorkerPool pool(kThumbnailThreads);
  return pool;
}

// The job holds its own copy of the path, since it runs on another thread.
std::function<std::optional<std::string>()> thumbnailJob(std::string path, bool large) {
  return [path, large] { return makeThumbnail(path, large); };
}

}  // namespace

std::optional<std::string> makeThumbnail(const std::string& path, bool large) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || status.st_size > kThumbnailSourceBytes) {
    return std::nullopt;
  }
  // The header alone tells the size, before a huge image is decoded into memory.
  int width = 0;
  int height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::nullopt;
  // Multiplied in 64 bits: 50,000 by 50,000 is 2.5 billion, more than a 32-bit int holds.
  if (width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * height > kThumbnailSourcePixels) {
    return std::nullopt;
  }
  GError* error = nullptr;
  Pixbuf decoded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  if (!decoded) return std::nullopt;
  // Turning a photo upright may swap its sides, so width and height are read again below.
  Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(decoded.get()));
  if (!upright) return std::nullopt;
  int target = large ? 1600 : 720;
  width = gdk_pixbuf_get_width(upright.get());
  height = gdk_pixbuf_get_height(upright.get());
  Pixbuf scaled;
  if (width > target) {
    // 4000 by 3000 with target 720 gives a height of 540. A strip of 10,000 by 5 would round to 0,
    // which is no valid height, hence the minimum of 1.
    int scaledHeight =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * target / width)));
    scaled.reset(gdk_pixbuf_scale_simple(upright.get(), target, scaledHeight, GDK_INTERP_NEAREST));
    if (!scaled) return std::nullopt;
  } else {
    // Only the width is bounded: a narrow picture keeps its size, however tall.
    scaled = std::move(upright);
  }
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!gdk_pixbuf_save_to_buffer(scaled.get(), &bytes, &length, "jpeg", &error, "quality",
                                 large ? "86" : "72", nullptr)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // The buffer belongs to GLib's allocator, so it is copied out and released with g_free.
  std::string jpeg(bytes, length);
  g_free(bytes);
  return jpeg;
}

ui::Task<void> answerThumbnail(DavRequest& request, bool large) {
  std::optional<std::string> jpeg;
  // An exception counts as no thumbnail: `jpeg` stays empty and the file itself is sent below,
  // outside the handler, where co_await is not allowed.
  try {
    jpeg = co_await onWorker<std::optional<std::string>>(thumbnailPool().offLoop(),
                                                         thumbnailJob(request.path.fsPath, large));
  } catch (const std::exception&) {
  }
  if (jpeg) {
    auto headers = oneHeader("Content-Type", "image/jpeg");
    headers.emplace_back("cache-control", "private, max-age=86400");
    co_await request.exchange.respond(200, std::move(headers), std::move(*jpeg));
    co_return;
  }
  // Size and content come from one descriptor, so they belong to the same file even if the path is
  // replaced meanwhile. It stays open until the response has been awaited.
  OwnedFd file{::open(request.path.fsPath.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat status;
  if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
    throw std::runtime_error("cannot open " + request.path.fsPath);
  }
  co_await request.exchange.respondFile(
      200, oneHeader("Content-Type", mimeTypeOf(request.path.lastSegment())), file.fd, 0,
      static_cast<std::uint64_t>(status.st_size));
}

}  // namespace app::webdav
