/*
 * Builds sample servers that differ by kind, each with a usual port filled in, and gives tests a
 * fixture whose loop runs on a virtual clock. A test hands a task to the fixture, which starts it
 * and pumps the loop in fixed steps until it completes, so that delays and limits inside the task
 * cost no real waiting.
 */
#pragma once

// Servers and a virtual-time loop for the tests of the probes and the choice.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/models/server.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace app::testing {

inline Server vless(std::string id, std::string address, std::int64_t port = 443) {
  return VlessServer{.id = std::move(id), .address = std::move(address), .port = port};
}
inline Server wireGuard(std::string id, std::string address) {
  return WireGuardServer{.id = std::move(id), .address = std::move(address), .port = 51820};
}
inline Server shadowsocks(std::string id, std::string address) {
  return ShadowsocksServer{.id = std::move(id), .address = std::move(address), .port = 8388};
}
inline Server hysteria2(std::string id, std::string address) {
  return Hysteria2Server{.id = std::move(id), .address = std::move(address), .port = 443};
}

class VirtualLoopTest : public ::testing::Test {
 protected:
  // Runs the task to its end in virtual time.
  template <class T>
  T finish(ui::Task<T> task, ui::Duration step = std::chrono::milliseconds(100)) {
    ui::Future<T> future = ui::start(std::move(task));
    // The bound keeps a task that never completes from hanging the run: 100000 steps of 100 ms are
    // 10000 seconds of virtual time.
    for (int i = 0; i < 100000 && !future.isCompleted(); ++i) loop_.pump(step);
    EXPECT_TRUE(future.isCompleted());
    return future.await_resume();
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
};

}  // namespace app::testing
