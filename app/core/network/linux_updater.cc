/*
 * Streams an update package into a file, has the daemon install it and polls for the outcome. The
 * steps report trouble differently: download throws, while install returns a reason or lets the
 * channel's exception through. applyLinuxUpdate brings these together into one optional string,
 * where none means success. The file becomes readable to others only after the whole transfer has
 * ended, and only then is its path handed over.
 */
#include "app/core/network/linux_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "app/core/util/app_restarter.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "platform/http/http_client.h"
#include "ui/loop/time.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// The daemon's answer can take as long as its start; a transfer that stops for this long is
// not coming back.
constexpr auto kResponseLimit = 60s;
// Limits the silence between pieces, not the whole transfer: a slow download may take longer as
// long as data keeps coming.
constexpr auto kStallLimit = 60s;
// With a gap of 1 s before each poll, the wait lasts about two minutes plus the time the answers
// take.
constexpr int kStatusPolls = 120;
constexpr auto kPollGap = 1s;

// Not derived from std::exception, so the general handler in applyLinuxUpdate cannot mistake it
// for a transfer error.
struct RefusedDownload {
  int status;
};

// Owns the descriptor. After a failure the destructor closes it but leaves the partial file, which
// the next open() removes.
class PackageFile {
 public:
  explicit PackageFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  void open() {
    ::unlink(path_.c_str());
    // The old file was unlinked just before, so O_EXCL fails if something has appeared at the path
    // since, and nothing existing is written through. Mode 0600 holds until finish().
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail();
  }
  // write() may accept less than it was given: if it takes 4 of 10 bytes, the other 6 go round
  // again. An interrupted call is repeated.
  void append(std::string_view piece) {
    while (!piece.empty()) {
      ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail();
      piece.remove_prefix(std::size_t(n));
    }
  }
  // Readable by the daemon, which reads it as root from our folder.
  void finish() {
    if (fd_ < 0) open();
    if (::fchmod(fd_, 0644) != 0) fail();
    // Cleared before closing, so that the destructor does not close the same number again if
    // close() reports an error.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail();
  }

 private:
  // Reads errno, so it has to be called straight after the failing call.
  [[noreturn]] void fail() const {
    throw std::system_error(errno, std::generic_category(), path_.string());
  }

  std::filesystem::path path_;
  int fd_ = -1;
};

// A missing, malformed or overflowing length gives 0, which download treats as unknown.
std::int64_t contentLength(const platform::http::HttpResponse& head) {
  auto text = head.header("Content-Length");
  std::int64_t length = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc())
    return 0;
  return length;
}

ui::Task<void> download(platform::http::HttpClient& http, const UpdateInfo& info,
                        const LinuxUpdateNotices& notices, const std::filesystem::path& path) {
  PackageFile file(path);
  std::int64_t total = info.size > 0 ? info.size : 0;
  std::int64_t received = 0;
  platform::http::HttpRequest request;
  request.url = info.url;
  platform::http::HttpBodyHandlers handlers;
  // The handlers hold references to this coroutine's locals, which live until the transfer has
  // been awaited.
  handlers.onHead = [&](const platform::http::HttpResponse& head) {
    // Thrown before the file is opened, so a refusal leaves the disk untouched.
    if (head.status != 200) throw RefusedDownload{head.status};
    if (total == 0) total = contentLength(head);
    file.open();
  };
  handlers.onPiece = [&](std::string_view piece) {
    file.append(piece);
    received += std::int64_t(piece.size());
    if (notices.progress) {
      // The published size wins over Content-Length; if it is too small, the share rises above 1.
      notices.progress(total > 0 ? std::optional(double(received) / double(total)) : std::nullopt);
    }
  };
  platform::http::HttpLimits limits{.head = kResponseLimit, .idle = kStallLimit};
  auto sent = http.send(std::move(request), limits, std::move(handlers));
  co_await std::move(sent);
  file.finish();
}

ui::Task<std::optional<std::string>> install(VpnPlatformChannel& channel, const UpdateInfo& info,
                                             const std::filesystem::path& path) {
  auto reply = co_await channel.applyUpdate(path.string(), info.sha256.value_or(""));
  if (reply != "started") co_return reply;
  // Only "ok" and "err" end the loop; any other state, "pending" for one, means another poll.
  for (int poll = 0; poll < kStatusPolls; ++poll) {
    co_await ui::delay(kPollGap);
    auto state = co_await channel.updateStatus();
    if (state == "ok") co_return std::nullopt;
    if (state == "err") co_return "dpkg";
  }
  co_return "timeout";
}

}  // namespace

std::filesystem::path updatePackagePath(const std::filesystem::path& folder,
                                        const std::string& packageKind) {
  // Any kind other than "rpm" gets the deb name.
  return folder / ("orvandelconnect-update." + std::string(packageKind == "rpm" ? "rpm" : "deb"));
}

ui::Task<std::optional<std::string>> applyLinuxUpdate(VpnPlatformChannel& channel,
                                                      platform::http::HttpClient& http,
                                                      UpdateInfo info, LinuxUpdateNotices notices,
                                                      std::filesystem::path folder,
                                                      std::string packageKind) {
  const auto path = updatePackagePath(folder, packageKind);
  std::optional<int> refused;
  std::optional<std::string> failure;
  try {
    co_await download(http, info, notices, path);
  } catch (const RefusedDownload& e) {
    refused = e.status;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (refused) co_return "HTTP " + std::to_string(*refused);
  if (failure) co_return failure;
  if (notices.installing) notices.installing();
  try {
    // Awaited inside the try block, so exceptions from the channel are caught here and become the
    // reason.
    co_return co_await install(channel, info, path);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_return failure;
}

void restartAfterUpdate() { AppRestarter::shared().takeOver(); }

}  // namespace app
