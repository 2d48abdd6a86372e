#pragma once

// The program's way to the daemon, over the test harness's own socket client.

#include <functional>
#include <string>

#include "helper_harness.h"
#include "runner/daemon_methods.h"

class HarnessLink : public HelperLink {
 public:
  explicit HarnessLink(const std::string& socketPath) : client_(socketPath) {}
  bool connect() override { return client_.connected(); }
  std::string request(const std::string& payload, int timeoutSeconds) override {
    return client_.request(payload, Millis(timeoutSeconds * 1000)).value_or("");
  }
  void setStatusListener(std::function<void(const std::string&)>) override {}

 private:
  HelperClient client_;
};
