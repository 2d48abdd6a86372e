#pragma once

// The app lock: whether a PIN is set, whether the app is locked, the idle timeout, and whether
// the secret store could be read. The PIN lives only as a salted scrypt hash in the secret
// store; a non-secret mark in the settings says whether one exists, so that a desktop without
// a keyring blocks the app only when there is a PIN to ask for.
//
// Wrong PINs: after 5 in a row every further try waits, 30 s doubling up to 15 min. The count
// is kept in the settings, and a restart starts the wait again from the beginning.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/features/app_lock/pin_derivation.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"

namespace app {

inline constexpr const char* kPinRecordKey = "tolvane.app_lock.pin_record.v1";
inline constexpr const char* kLegacySaltKey = "tolvane.app_lock.pin_salt.v1";
inline constexpr const char* kLegacyHashKey = "tolvane.app_lock.pin_hash.v1";
inline constexpr const char* kLockTimeoutKey = "tolvane.app_lock.timeout_minutes.v1";
inline constexpr const char* kLockBiometricsKey = "tolvane.app_lock.biometrics.v1";
inline constexpr const char* kPinExistsKey = "tolvane.app_lock.pin_exists.v1";
inline constexpr const char* kWrongPinsKey = "tolvane.app_lock.wrong_pins.v1";

struct AppLockState {
  bool loaded = false;
  bool storageError = false;
  bool locked = false;
  bool hasPin = false;
  bool biometricsEnabled = false;
  int timeoutMinutes = 0;
  // While set and in the future, PIN tries are refused unchecked.
  std::optional<ui::TimePoint> triesWaitUntil;

  bool blocksApp() const { return storageError || (loaded && hasPin && locked); }
  bool operator==(const AppLockState&) const = default;
};

// How long the next try waits after `wrongInARow` wrong PINs; zero below 5.
std::chrono::seconds pinTryWait(int wrongInARow);

class AppLockController : public ui::Notifier<AppLockState> {
 public:
  AppLockState build(ui::Ref& ref) override;

  ui::Task<void> load();
  bool hasPin() const { return salt_ && hash_ && !hash_->empty(); }
  bool blocksApp() const { return state().blocksApp(); }
  void lock();
  void noteActivity();
  void checkInactivity();
  // Every PIN check counts towards the wait, and none runs while one waits or runs.
  ui::Task<bool> pinMatches(std::string pin);
  ui::Task<bool> unlockWithPin(std::string pin);
  ui::Task<bool> unlockWithBiometrics(std::string reason);
  ui::Task<bool> biometricsAvailable();
  ui::Task<void> setPin(std::string pin);
  ui::Task<bool> removePin(std::string currentPin);
  ui::Task<void> setTimeout(int minutes);
  ui::Task<void> setBiometrics(bool enabled);
  // What is left of the wait before the next PIN try; zero when a try may run.
  ui::Duration tryWaitLeft() const;

 private:
  void unlock();
  void publish(std::function<void(AppLockState&)> change);
  ui::Task<void> readRecord();
  ui::Task<void> countWrongPin();
  ui::Task<void> forgetWrongPins();
  ui::Task<void> rewriteOldRecord(std::string pin);
  ui::Task<void> writeRecord(const std::string& salt, const std::string& hash);

  std::optional<std::string> salt_;
  std::optional<std::string> hash_;
  std::optional<PinKdf> kdf_;
  ui::TimePoint lastActivity_{};
  int wrongPins_ = 0;
  bool checking_ = false;
};

// The derivation's cost; tests make it cheap.
inline const auto appLockKdfProvider = ui::Provider<PinKdf>([](ui::Ref&) { return kPinKdf; });
inline const auto appLockControllerProvider = ui::NotifierProvider<AppLockController>();

}  // namespace app
