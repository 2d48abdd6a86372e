#pragma once

// The program built around the account test core, under the test's display and private bus:
// the service's stand-in on loopback, a real keyring, one account slot in a fresh settings
// file, and the core driven through its command file and read back from its report.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core_program.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace gtk_e2e {

class AccountCoreTest : public ::testing::Test {
 protected:
  static constexpr const char* kSlot = "5e1c0a3d-8b2f-4c6e-9d71-2a4b6c8e0f13";

  AccountCoreTest() {
    startUnlockedKeyring();
    char name[] = "/tmp/account-core-test-XXXXXX";
    dir_ = ::mkdtemp(name);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
    std::ofstream(support_ / "settings.json")
        << R"({"skelvan.accounts.legacy_client_id.v1":")" << kSlot
        << R"(","skelvan.app.data_notice_seen.v1":true})";
  }
  ~AccountCoreTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, std::chrono::seconds(10))) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  void start() {
    pid_t pid = launch(
        {"SKELVAN_TEST_API=" + service_.baseUrl(), "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
         "SKELVAN_TEST_DIR=" + dir_.string()},
        (dir_ / "output").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        waitUntil([&] { return !(window_ = findWindow()).empty(); }, std::chrono::seconds(30)))
        << output();
  }
  void command(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << '\n';
  }
  std::string lastTexts() {
    std::ifstream report(dir_ / "report");
    std::string line, last;
    while (std::getline(report, line)) {
      if (line.rfind("texts", 0) == 0) last = line;
    }
    return last;
  }
  // Waits until the window shows the text.
  bool showing(const std::string& text) {
    return waitUntil([&] { return lastTexts().find("| " + text) != std::string::npos; },
                     std::chrono::seconds(20));
  }
  std::string output() { return readAll(dir_ / "output") + "\n" + lastTexts(); }
  std::string settings() { return readAll(support_ / "settings.json"); }
  std::string keyring(const std::string& entry) {
    return run("secret-tool lookup name " + entry + " 2>/dev/null");
  }

  WindowManager wm_;
  test_support::FakeBillingService service_;
  fs::path dir_;
  fs::path support_;
  std::string window_;
};

}  // namespace gtk_e2e
