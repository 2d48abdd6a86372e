/*
 * Keeps a start request on disk and replays it whenever the tunnel is found down. The constructor
 * loads the stored text and starts a worker thread, which checks the tunnel's status once a period
 * and calls the start function if needed. The command methods run on their callers' threads and
 * share the last request and the flags with the worker under one mutex. That mutex stays held
 * while the supplied functions run, so none of them may call back into the same object.
 */
#include "boot_vpn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace skelvan {

namespace {

// The leading newline ties the key to the start of a line; the newline that ends START can serve
// as it.
constexpr std::string_view kConfigKey = "\nCONFIG=";

bool writeAllBytes(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The number after CONFIG= must equal the count of bytes after its line. In "START\nCONFIG=2\n{}"
// the digits begin at 13, the newline is at 14 and the size is 17, so 17 - 14 - 1 = 2 matches.
bool ValidBootStart(const std::string& text) {
  if (text.size() > kMaxBootProfile) return false;
  if (text.rfind("START\n", 0) != 0 && text.rfind("start\n", 0) != 0) return false;
  const size_t key = text.find(kConfigKey);
  if (key == std::string::npos) return false;
  const size_t digits = key + kConfigKey.size();
  const size_t newline = text.find('\n', digits);
  if (newline == std::string::npos) return false;
  const size_t count = newline - digits;
  // Eight digits give at most 99999999, so the sum below cannot overflow.
  if (count < 1 || count > 8) return false;
  size_t value = 0;
  for (size_t i = digits; i < newline; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<size_t>(text[i] - '0');
  }
  return value != 0 && value == text.size() - newline - 1;
}

std::string SaveBootProfile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  if (text.empty()) {
    std::filesystem::remove(path, ec);
    return ec ? "boot_profile_remove_failed" : "";
  }
  const std::filesystem::path folder = path.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) return "boot_profile_directory_failed";
  if (::chmod(folder.c_str(), 0700) != 0) return "boot_profile_permissions_failed";

  const std::string tmp = path.string() + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL refuses an existing name, which is why a leftover temporary file is unlinked first.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "boot_profile_write_failed";
  // The bytes are flushed before the rename, so the profile's name does not come to stand for a
  // half-written file.
  bool ok = writeAllBytes(fd, text) && ::fsync(fd) == 0;
  // The close stands first in the condition so that it also runs after a failed write.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return "boot_profile_write_failed";
  }
  return "";
}

std::string LoadBootProfile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  if (st.st_size <= 0 || static_cast<size_t>(st.st_size) > kMaxBootProfile) return "";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank after the stat ends the loop early and counts as no profile.
  if (done != text.size() || !ValidBootStart(text)) return "";
  return text;
}

BootVpn::BootVpn(std::filesystem::path profilePath, StartFn start, StopFn stop, StatusFn status,
                 LogFn log, std::chrono::milliseconds period)
    : profilePath_(std::move(profilePath)),
      start_(std::move(start)),
      stop_(std::move(stop)),
      status_(std::move(status)),
      log_(std::move(log)),
      period_(period) {
  lastStart_ = LoadBootProfile(profilePath_);
  enabled_ = !lastStart_.empty();
  // Started last, because the worker reads the fields set above.
  worker_ = std::thread([this] { Run(); });
}

BootVpn::~BootVpn() {
  {
    // Setting the flag under the lock keeps the worker from missing it between its check and its
    // wait.
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void BootVpn::Run() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    if (enabled_ && !userStopped_) {
      const std::string status = status_();
      if (status == "disconnected" || status == "error") {
        const std::string result = start_(lastStart_);
        log_(result.empty() ? "boot VPN: started" : "boot VPN: retry after failure");
      }
    }
    // The wait releases the mutex and lets commands in; an early wake-up only brings the next
    // check forward.
    wake_.wait_for(lock, period_);
  }
}

std::string BootVpn::startCommand(const std::string& payload) {
  std::lock_guard lock(lock_);
  std::string result;
  if (!ValidBootStart(payload)) {
    result = "invalid_boot_profile";
  } else {
    // Saving comes first: when it fails, the previous request stays and nothing is started.
    if (enabled_) result = SaveBootProfile(profilePath_, payload);
    if (result.empty()) {
      userStopped_ = false;
      // Kept even if the start below fails, so that the worker can retry it while the option is
      // on.
      lastStart_ = payload;
      result = start_(payload);
    }
  }
  return result.empty() ? "OK\n" : "ERR\n" + result;
}

std::string BootVpn::stopCommand() {
  std::lock_guard lock(lock_);
  // Held in memory only, so a new object with a stored profile starts the tunnel again.
  userStopped_ = true;
  stop_();
  return "OK\n";
}

std::string BootVpn::getCommand() {
  std::lock_guard lock(lock_);
  std::string owner;
  const size_t key = lastStart_.find("\nOWNER=");
  if (key != std::string::npos) {
    const size_t begin = key + 7;
    const size_t end = lastStart_.find('\n', begin);
    owner = lastStart_.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  return std::string("OK\n") + (enabled_ ? "1\n" : "0\n") + owner;
}

std::string BootVpn::setCommand(const std::string& payload) {
  const size_t newline = payload.find('\n');
  const std::string value = newline == std::string::npos ? "" : payload.substr(newline + 1);
  if (value != "1" && value != "0") return "ERR\ninvalid_boot_option";
  std::lock_guard lock(lock_);
  std::string result;
  if (value == "1") {
    result = lastStart_.empty() ? "connect_before_enabling_boot_vpn"
                                : SaveBootProfile(profilePath_, lastStart_);
  } else {
    // Only the file goes; lastStart_ stays, so the option can be turned on again without a new
    // START.
    result = SaveBootProfile(profilePath_, "");
  }
  if (result.empty()) {
    enabled_ = value == "1";
    if (enabled_) userStopped_ = false;
    // Wakes the worker now instead of after the rest of its period.
    wake_.notify_all();
  }
  return result.empty() ? "OK\n" : "ERR\n" + result;
}

void BootVpn::controllerClosed() {
  std::lock_guard lock(lock_);
  if (!enabled_) stop_();
}

}  // namespace skelvan
