#pragma once

// The program's one client of the helper daemon's socket: one connection, opened when first
// needed and again after a loss; one request at a time; status events pushed by the daemon go
// to a listener.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class HelperClient {
 public:
  using StatusListener = std::function<void(const std::string& status)>;

  // The program's client, on the daemon's socket. Never destroyed: detached workers may still
  // be inside it while the program exits.
  static HelperClient& instance();

  // `timeUnit` is how long one second of a request's time-out lasts; tests shorten it.
  explicit HelperClient(std::string socketPath,
                        std::chrono::milliseconds timeUnit = std::chrono::seconds(1));
  // Ends the connection; its reader thread finishes on its own.
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // Whether a connection exists or could be opened now. Any thread.
  bool connect();
  // The whole reply payload, or "" when the daemon cannot be reached, the connection ends
  // first or no reply comes within `timeoutSeconds`. One request at a time. Any thread.
  std::string request(const std::string& payload, int timeoutSeconds);
  // Called on the reader thread with the text of every status event; it must return quickly.
  void setStatusListener(StatusListener listener);

 private:
  struct Connection;
  struct Shared;

  std::shared_ptr<Connection> open();
  static void readFrames(std::shared_ptr<Shared> shared, std::shared_ptr<Connection> link);

  const std::string socketPath_;
  const std::chrono::milliseconds timeUnit_;
  std::mutex requestMu_;
  std::mutex connectMu_;
  // Reader threads keep their own reference, so they never outlive what they touch.
  const std::shared_ptr<Shared> shared_;
};

// "/run/skelvan/helper.sock", under the prefix "SKELVAN_HELPER_ROOT" when that is set, as for a
// daemon that runs without root.
std::string helperSocketPath();
