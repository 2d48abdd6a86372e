#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace skelvan {

// Keeps the tunnel up without the desktop program: while on, the last START is stored as the
// boot profile, started at daemon start, and started again whenever the tunnel is down, unless
// the user stopped it. It knows nothing of the tunnel beyond the four functions it is given.
class BootVpn {
 public:
  using StartFn = std::function<std::string(const std::string&)>;
  using StopFn = std::function<void()>;
  using StatusFn = std::function<std::string()>;
  using LogFn = std::function<void(const std::string&)>;

  BootVpn(std::filesystem::path profilePath, StartFn start, StopFn stop, StatusFn status, LogFn log,
          std::chrono::milliseconds period);
  ~BootVpn();
  BootVpn(const BootVpn&) = delete;
  BootVpn& operator=(const BootVpn&) = delete;

  // The command steps; each takes the lock. Reply payloads.
  std::string startCommand(const std::string& payload);
  std::string stopCommand();
  std::string getCommand();
  std::string setCommand(const std::string& payload);
  // The controlling connection closed: with boot-time VPN off, the tunnel stops.
  void controllerClosed();

 private:
  void Run();

  const std::filesystem::path profilePath_;
  const StartFn start_;
  const StopFn stop_;
  const StatusFn status_;
  const LogFn log_;
  const std::chrono::milliseconds period_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread worker_;
  std::string lastStart_;
  bool enabled_ = false;
  bool userStopped_ = false;
  bool stopping_ = false;
};

constexpr size_t kMaxBootProfile = 16'777'216;

bool ValidBootStart(const std::string& text);
// "" on success, else an error code; an empty text removes the profile.
std::string SaveBootProfile(const std::filesystem::path& path, const std::string& text);
// The valid profile, or "".
std::string LoadBootProfile(const std::filesystem::path& path);

}  // namespace skelvan
