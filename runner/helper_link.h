#pragma once

// The program's way to the helper daemon: requests in its framed protocol, and the status
// texts it pushes.

#include <functional>
#include <string>

class HelperLink {
 public:
  virtual ~HelperLink() = default;
  // Whether the daemon can be reached: a connection exists or was just opened. Any thread.
  virtual bool connect() = 0;
  // The whole reply payload; empty when none came within the time-out. Any thread.
  virtual std::string request(const std::string& payload, int timeoutSeconds) = 0;
  // Replaces the listener of pushed status texts; it runs on the link's own thread.
  virtual void setStatusListener(std::function<void(const std::string& status)> listener) = 0;
};

// The program's link. Without a client of the daemon's socket, no daemon is reachable.
HelperLink& helperLink();
