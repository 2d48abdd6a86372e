#pragma once

// What the tests of the API client share: a virtual-time loop and clients of stand-ins.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/core/network/billing_api_service.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "ui/loop/future.h"

namespace app {

class BillingApiTestBase : public ::testing::Test {
 protected:
  static BillingApiService clientOf(std::string apiBase, std::string relayBase) {
    return BillingApiService(BillingApiTransport::create(
        {std::move(apiBase), std::move(relayBase), {test_support::testCa().certificatePem()}}));
  }
  static std::string refusingBase() {
    return "https://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
  }

  // Runs real I/O until the task ends; virtual time stands still.
  template <class T>
  T complete(ui::Task<T> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  // The BillingApiException a task ends in.
  template <class T>
  BillingApiException failureOf(ui::Task<T> task) {
    try {
      complete(std::move(task));
    } catch (const BillingApiException& e) {
      return e;
    }
    ADD_FAILURE() << "no BillingApiException";
    return BillingApiException("");
  }

  // Attempts that a test left waiting run out their limits, so that no task stays suspended.
  void TearDown() override { loop.pump(std::chrono::seconds(30)); }

  ui::Loop loop{ui::LoopClock::virtualTime};
};

}  // namespace app
