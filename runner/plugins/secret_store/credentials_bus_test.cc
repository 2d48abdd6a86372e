// The core's credentials against a real keyring: the repository, the channel and this plug-in
// on its own thread, as in the program.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/storage/routing_repository.h"
#include "platform/secrets/channel_secret_store.h"
#include "platform/settings/atomic_file.h"
#include "runner/plugins/secret_store/keyring_session.h"
#include "runner/plugins/secret_store/secret_store_plugin.h"
#include "ui/channels/thread_messenger.h"
#include "ui/loop/future.h"

namespace runner {
namespace {

using testing::sh;

// Two sides meet here: the core's loop turns on the test's thread in virtual time, while the
// plug-in answers on nativeThread_, and messenger_ carries calls and replies between them.
class CredentialsBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::onPrivateBus()) GTEST_SKIP() << "needs a private session bus";
    ASSERT_TRUE(testing::startUnlockedKeyring()) << "gnome-keyring-daemon did not start";
    plugin_.attach(messenger_.native());
    std::filesystem::create_directories(dir_);
    openStore();
  }
  // Runs after a skipped SetUp as well; removing a directory that was never made is not an error.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Works like a restart of the program: both objects are dropped and the settings are opened
  // again from the same file. The repository goes first because it was built on the store.
  void openStore() {
    repo_.reset();
    store_.reset();
    store_ = std::make_unique<platform::SettingsStore>(file_);
    repo_ = std::make_unique<app::RoutingRepository>(*store_, secrets_);
  }

  // Turns the core's loop until the task has completed, then hands out its result; a loop that
  // gives up first fails the test with "stuck".
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!loop_.runUntil([&] { return result.isCompleted(); })) throw std::logic_error("stuck");
    return result.await_resume();
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  // Stands in for the GTK thread that runs the program's side of the channels.
  testing::GlibThread nativeThread_;
  // Declared after the loop and the thread because it is built on one and posts to the other.
  ui::ThreadMessenger messenger_{
      loop_, [this](std::function<void()> fn) { nativeThread_.post(std::move(fn)); }};
  SecretStorePlugin plugin_;
  platform::ChannelSecretStore secrets_{messenger_.core()};
  // The process id keeps test processes running at the same time out of each other's files.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("credentials-bus-" + std::to_string(::getpid()));
  std::filesystem::path file_ = dir_ / "settings.json";
  std::unique_ptr<platform::SettingsStore> store_;
  std::unique_ptr<app::RoutingRepository> repo_;
};

TEST_F(CredentialsBusTest, APasswordReadFromTheSettingsEndsUpOnlyInTheKeyring) {
  const std::string key = "skelvan.billing.account_password.v1";
  finish(store_->setString(key, "pa55-w0rd"));
  // Shows that the password really was in the file, so that its absence after the read means
  // something.
  ASSERT_NE(platform::readWholeFile(file_)->find("pa55-w0rd"), std::string::npos);

  EXPECT_EQ(finish(repo_->getAccountPassword()), "pa55-w0rd");

  EXPECT_EQ(platform::readWholeFile(file_)->find("pa55-w0rd"), std::string::npos);
  auto lookup = sh("secret-tool lookup name " + key);
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, "pa55-w0rd");

  // A fresh store knows only what reached the file, so the second read must get the password from
  // the keyring.
  openStore();
  EXPECT_FALSE(store_->containsKey(key));
  EXPECT_EQ(finish(repo_->getAccountPassword()), "pa55-w0rd");
}

TEST_F(CredentialsBusTest, TokensOfASecondSlotAreEntriesOfTheirOwn) {
  const auto slot = finish(repo_->addAccountSlot());
  finish(repo_->setTokens("acc-T0k3n", "ref-T0k3n"));
  // A slot's entries carry the plain key followed by "::a::" and the slot's id.
  EXPECT_EQ(sh("secret-tool lookup name skelvan.billing.access_token.v1::a::" + slot).out,
            "acc-T0k3n");
  EXPECT_EQ(sh("secret-tool lookup name skelvan.billing.refresh_token.v1::a::" + slot).out,
            "ref-T0k3n");

  finish(repo_->removeAccountSlot(slot));
  EXPECT_NE(sh("secret-tool lookup name skelvan.billing.access_token.v1::a::" + slot).status, 0);
  // Both tokens contain "T0k3n", so one search covers them.
  EXPECT_EQ(platform::readWholeFile(file_)->find("T0k3n"), std::string::npos);
}

}  // namespace
}  // namespace runner
