#pragma once

// The program's link to the helper daemon: its socket client behind the link that the
// daemon-backed channel methods use.

#include "runner/helper_client/helper_client.h"
#include "runner/helper_link.h"

class DaemonLink final : public HelperLink {
 public:
  explicit DaemonLink(HelperClient& client) : client_(client) {}

  bool connect() override { return client_.connect(); }
  std::string request(const std::string& payload, int timeoutSeconds) override {
    return client_.request(payload, timeoutSeconds);
  }
  void setStatusListener(std::function<void(const std::string& status)> listener) override {
    client_.setStatusListener(std::move(listener));
  }

 private:
  HelperClient& client_;
};

// Over the program's one client.
HelperLink& daemonLink();
