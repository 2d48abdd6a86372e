/*
 * Drives the app lock controller through a provider container, with a fake keyring and a cheap key
 * derivation put in by overrides. The fixture starts with an empty keyring and a loaded
 * controller; restart() then builds a new container over the same settings and keyring, so what a
 * test sees afterwards was read back from storage. Tests either plant records straight into the
 * keyring map or write them through the controller, then compare the published state with the
 * keyring entries and the settings. Waits and idle times pass by pumping the loop, not by
 * sleeping.
 */
#include "app/features/app_lock/app_lock_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/core/fileserver/content_hash.h"
#include "app/core/storage/storage_test_support.h"
#include "app/features/providers/app_wide_providers.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "ui/state/provider_container.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// 32 lower-case hex digits, the shape the controller accepts; the same digits partly in upper case
// are refused in a case below.
const std::string kSalt = "0123456789abcdef0123456789abcdef";
// A record as older versions wrote it: one SHA-256 of salt, ":" and "1234".
std::string oldRecord(const std::string& pin = "1234") {
  // Has no "kdf" field, and that absence marks the hash as the old plain SHA-256 kind.
  return "{\"salt\":\"" + kSalt + "\",\"hash\":\"" + sha256Hex(kSalt + ":" + pin) + "\"}";
}

class AppLockControllerTest : public testing::StoreFixture {
 protected:
  AppLockControllerTest() { restart(); }
  ~AppLockControllerTest() override { container_.reset(); }

  // A new container over the same files and keyring, as at the next start of the app.
  void restart(bool load = true) {
    // The old container goes before the store is reopened, because it holds pointers to the store
    // and the keyring that do not own them. The empty deleters leave both objects to the fixture.
    container_.reset();
    openStore();
    std::shared_ptr<platform::SettingsStore> store(&this->store(), [](auto*) {});
    std::shared_ptr<platform::SecretStore> secrets(&secrets_, [](auto*) {});
    container_ = std::make_unique<ui::ProviderContainer>(std::vector<ui::Override>{
        sharedPreferencesProvider.overrideWithValue(store),
        secretStoreProvider.overrideWithValue(secrets),
        appLockKdfProvider.overrideWithValue(PinKdf{.n = 1024, .r = 1, .p = 1})});
    // With load = false the controller stays as it is before its first load, though a PIN may
    // already be stored.
    if (load) finish(lock().load());
  }

  // Looked up anew on each call, since restart() replaces the container and with it the
  // controller.
  AppLockController& lock() { return *container_->read(appLockControllerProvider.notifier()); }
  AppLockState state() { return container_->read(appLockControllerProvider); }
  bool unlock(const std::string& pin) { return finish(lock().unlockWithPin(pin)); }
  void setPin(const std::string& pin) { finish(lock().setPin(pin)); }
  // A missing key is inserted with an empty value by operator[], so a test that expects an empty
  // keyring must not call this first.
  std::string record() { return secrets_.entries[kPinRecordKey]; }

  platform::FakeSecretStore secrets_;
  std::unique_ptr<ui::ProviderContainer> container_;
};

TEST_F(AppLockControllerTest, StoredRecordsLoadOrBlockTheApp) {
  const std::string hash = sha256Hex(kSalt + ":1234");
  struct Case {
    std::string record;
    bool storageError;
    bool hasPin;
  } cases[] = {
      {oldRecord(), false, true},
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"" + hash + "\",\"kdf\":\"scrypt:N=1024,r=1,p=1\"}",
       false, true},
      {"", false, false},
      {"{\"salt\":\"0123456789ABCDEF0123456789abcdef\",\"hash\":\"" + hash + "\"}", true, false},
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"" + hash.substr(1) + "\"}", true, false},
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"\"}", true, false},
      {"{\"salt\":7,\"hash\":\"" + hash + "\"}", true, false},
      {"{\"hash\":\"" + hash + "\"}", true, false},
      {"[\"" + kSalt + "\"]", true, false},
      {"{\"salt\":", true, false},
      // A cost nobody wrote: not a power of two, or memory beyond any check.
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"" + hash + "\",\"kdf\":\"scrypt:N=1000,r=1,p=1\"}",
       true, true},
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"" + hash +
           "\",\"kdf\":\"scrypt:N=1048576,r=32,p=1\"}",
       true, true},
      {"{\"salt\":\"" + kSalt + "\",\"hash\":\"" + hash + "\",\"kdf\":5}", true, true},
  };
  // An empty record means no PIN, while a damaged one is a storage error and blocks the app. For
  // example, hash.substr(1) leaves 63 digits instead of 64 and is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Replaces the whole map, so no record of the case before is left.
    secrets_.entries = {{kPinRecordKey, c.record}};
    restart();
    auto s = state();
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.storageError, c.storageError);
    // A PIN that loads well also blocks, because the app starts locked.
    EXPECT_EQ(s.blocksApp(), c.storageError || c.hasPin);
    // After a storage error hasPin() is left unchecked, so that column has no effect in the rows
    // that expect an error.
    if (!c.storageError) EXPECT_EQ(lock().hasPin(), c.hasPin);
  }
}

TEST_F(AppLockControllerTest, LegacyPairsMoveIntoARecordOnlyWhenTheyHoldAPin) {
  const std::string hash = sha256Hex(kSalt + ":1234");
  struct Case {
    std::optional<std::string> salt, hash;
    bool moved;
  } cases[] = {
      {kSalt, hash, true},
      {kSalt, "", false},
      {std::nullopt, hash, false},
      {kSalt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    secrets_.entries.clear();
    if (c.salt) secrets_.entries[kLegacySaltKey] = *c.salt;
    if (c.hash) secrets_.entries[kLegacyHashKey] = *c.hash;
    auto before = secrets_.entries;
    restart();
    EXPECT_FALSE(state().storageError);
    EXPECT_EQ(lock().hasPin(), c.moved);
    if (c.moved) {
      // Comparing the whole map also proves that both legacy keys are gone. The new record still
      // has the old form, as no PIN is known at load time to derive a scrypt hash from.
      EXPECT_EQ(secrets_.entries,
                (std::map<std::string, std::string>{{kPinRecordKey, oldRecord()}}));
      EXPECT_TRUE(state().locked);
      EXPECT_TRUE(unlock("1234"));
    } else {
      // Half a pair, or one with an empty hash, is neither moved nor deleted, and it does not
      // block the app.
      EXPECT_EQ(secrets_.entries, before);
      EXPECT_FALSE(state().blocksApp());
    }
  }
}

TEST_F(AppLockControllerTest, PinsAreTrimmedAndOldRecordsAreRewrittenWithScrypt) {
  setPin("  2468\t");
  // The cost written into the record is the one from the overridden provider, so the record tells
  // how to check it later.
  EXPECT_TRUE(std::regex_match(
      record(),
      std::regex(
          R"(\{"salt":"[a-f0-9]{32}","hash":"[a-f0-9]{64}","kdf":"scrypt:N=1024,r=1,p=1"\})")))
      << record();
  restart();
  EXPECT_TRUE(state().locked);
  EXPECT_FALSE(unlock("2468x"));
  EXPECT_TRUE(unlock(" 2468 "));
  EXPECT_FALSE(state().blocksApp());

  secrets_.entries = {{kPinRecordKey, oldRecord()}};
  restart();
  // The right PIN is what lets the controller replace the old hash, for only then does it have the
  // text to derive the new one from.
  EXPECT_TRUE(unlock("\n1234 "));
  EXPECT_NE(record(), oldRecord());
  EXPECT_NE(record().find("\"kdf\":\"scrypt:"), std::string::npos);
  restart();
  EXPECT_TRUE(unlock("1234"));

  // Nothing is left of this PIN after trimming, so setPin() keeps the record as it was and 1234
  // still opens the app.
  setPin("   ");
  restart();
  EXPECT_TRUE(unlock("1234"));
}

TEST_F(AppLockControllerTest, IdleTimeLocksAtTheTimeoutNotBefore) {
  setPin("1234");
  finish(lock().setTimeout(5));
  loop_.pump(3min);
  lock().noteActivity();
  // 7 min 59 s have passed since the timeout was set but 4 min 59 s since the activity, so a lock
  // here would mean that noteActivity() had no effect. One second more makes exactly 5 min, and
  // that already locks.
  loop_.pump(4min + 59s);
  lock().checkInactivity();
  EXPECT_FALSE(state().locked);
  loop_.pump(1s);
  lock().checkInactivity();
  EXPECT_TRUE(state().locked);

  // Zero turns the idle lock off, so even a day without activity leaves the app open.
  finish(lock().setTimeout(0));
  EXPECT_TRUE(unlock("1234"));
  loop_.pump(24h);
  lock().checkInactivity();
  EXPECT_FALSE(state().locked);
}

TEST_F(AppLockControllerTest, SettingsAreClampedAndLockNeedsALoadedPin) {
  struct Case {
    int minutes;
    std::int64_t stored;
  } cases[] = {{2000, 1440}, {-3, 0}, {60, 60}};
  for (const auto& c : cases) {
    finish(lock().setTimeout(c.minutes));
    EXPECT_EQ(store().getInt(kLockTimeoutKey), c.stored);
    EXPECT_EQ(state().timeoutMinutes, c.stored);
  }
  finish(lock().setBiometrics(true));
  // Without a PIN to fall back on, biometrics cannot be switched on and false is stored.
  EXPECT_EQ(store().getBool(kLockBiometricsKey), false);
  lock().lock();
  EXPECT_FALSE(state().locked);

  setPin("1234");
  // The PIN is stored but not loaded, and until it is, neither lock() nor biometrics does
  // anything.
  restart(false);
  lock().lock();
  EXPECT_FALSE(state().locked);
  EXPECT_FALSE(finish(lock().biometricsAvailable()));
  EXPECT_FALSE(finish(lock().unlockWithBiometrics("why")));
}

TEST_F(AppLockControllerTest, RemovingThePinNeedsTheRightOne) {
  setPin("1234");
  finish(lock().setBiometrics(true));
  lock().lock();
  auto before = record();
  EXPECT_FALSE(finish(lock().removePin("4321")));
  EXPECT_EQ(record(), before);
  EXPECT_TRUE(state().locked);
  EXPECT_TRUE(state().biometricsEnabled);

  EXPECT_TRUE(finish(lock().removePin(" 1234")));
  EXPECT_TRUE(secrets_.entries.empty());
  EXPECT_FALSE(state().blocksApp());
  EXPECT_EQ(store().getBool(kLockBiometricsKey), false);
  EXPECT_EQ(store().getBool(kPinExistsKey), false);
}

TEST_F(AppLockControllerTest, WrongPinsMakeTriesWaitLongerEvenAfterARestart) {
  struct Case {
    int wrong;
    std::chrono::seconds wait;
  } waits[] = {{4, 0s}, {5, 30s}, {6, 60s}, {9, 480s}, {10, 900s}, {40, 900s}};
  // The wait is 30 s at 5 and doubles with each further wrong PIN: 480 s at 9, then 960 s at 10,
  // which is cut to 900 s. The count of 40 shows that the limit holds far beyond that.
  for (const auto& c : waits) EXPECT_EQ(pinTryWait(c.wrong), c.wait) << c.wrong;

  setPin("1234");
  lock().lock();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(unlock("0000"));
  EXPECT_EQ(lock().tryWaitLeft(), ui::Duration(30s));
  EXPECT_FALSE(unlock("1234"));  // refused unchecked while it waits
  loop_.pump(30s);
  // This is the sixth wrong PIN and gives 60 s. Had the refused try above been counted, it would
  // be the seventh and give 120 s.
  EXPECT_FALSE(unlock("0000"));
  EXPECT_EQ(lock().tryWaitLeft(), ui::Duration(60s));

  restart();
  EXPECT_EQ(lock().tryWaitLeft(), ui::Duration(60s));
  loop_.pump(59s);
  EXPECT_FALSE(unlock("1234"));
  loop_.pump(1s);
  EXPECT_TRUE(unlock("1234"));
  EXPECT_EQ(store().getInt(kWrongPinsKey), std::nullopt);
  lock().lock();
  // The right PIN has erased the count, so this is wrong PIN number one again and brings no wait.
  EXPECT_FALSE(unlock("0000"));
  EXPECT_EQ(lock().tryWaitLeft(), ui::Duration::zero());
}

TEST_F(AppLockControllerTest, AMissingKeyringBlocksOnlyWhereAPinExists) {
  secrets_.available = false;
  // No PIN was ever set, so there is no mark in the settings and the unreadable keyring does not
  // matter.
  restart();
  EXPECT_TRUE(state().loaded);
  EXPECT_FALSE(state().blocksApp());

  secrets_.available = true;
  setPin("1234");
  EXPECT_EQ(store().getBool(kPinExistsKey), true);
  secrets_.available = false;
  // The mark is in the settings and can still be read, so the controller knows that a PIN exists
  // which it cannot get at, and blocks.
  restart();
  EXPECT_TRUE(state().storageError);
  EXPECT_TRUE(state().blocksApp());

  secrets_.available = true;
  // Loading again on the same controller clears the error, and the app then comes up locked, not
  // open.
  finish(lock().load());
  EXPECT_FALSE(state().storageError);
  EXPECT_TRUE(state().locked);
  EXPECT_TRUE(unlock("1234"));
}

}  // namespace
}  // namespace app
