/*
 * Guards the app with a PIN whose salt and hash live in the secret store, while the timeout, the
 * biometrics flag, the count of wrong tries and a note that a PIN exists live in the settings.
 * `load` comes first: it fills `salt_`, `hash_` and `kdf_` and marks the state loaded, before
 * which `lock` does nothing. `unlockWithPin` and `removePin` both rely on `pinMatches`, which
 * hashes on a worker and keeps the count of wrong tries. State changes go through `publish`, which
 * derives `hasPin` afresh each time.
 */
#include "app/features/app_lock/app_lock_controller.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <stdexcept>

#include "app/core/fileserver/worker_pool.h"
#include "app/core/routing/auto_eligibility.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/startup_services.h"
#include "platform/json/json_parse.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/settings_store.h"

namespace app {

namespace {

// The fifth wrong PIN in a row is the first to bring a wait.
constexpr int kFreeTries = 5;
constexpr std::chrono::seconds kFirstWait{30};
constexpr std::chrono::seconds kLongestWait{15 * 60};

class PinRecordError : public std::runtime_error {
 public:
  PinRecordError() : std::runtime_error("Invalid local PIN record") {}
};

struct PinRecord {
  std::string salt;
  std::string hash;
  std::optional<PinKdf> kdf;
};

bool isLowerHex(const std::string& text, std::size_t size) {
  return text.size() == size && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Only a missing member gives nullopt; one of another type, JSON null included, makes the whole
// record invalid.
std::optional<std::string> textMember(const boost::json::object& object, const char* name) {
  auto* member = object.if_contains(name);
  if (!member) return std::nullopt;
  if (!member->is_string()) throw PinRecordError();
  return std::string(member->as_string());
}

PinRecord decodeRecord(const std::string& text) {
  boost::json::error_code error;
  auto value = platform::parseJson(text, error);
  if (error || !value.is_object()) throw PinRecordError();
  const auto& object = value.as_object();
  auto salt = textMember(object, "salt");
  auto hash = textMember(object, "hash");
  PinRecord record{salt.value_or(""), hash.value_or(""), std::nullopt};
  // A missing hash has become an empty string above and fails the length check here.
  if (!salt || !isLowerHex(record.salt, 32) || !isLowerHex(record.hash, 64)) {
    throw PinRecordError();
  }
  if (auto kdf = textMember(object, "kdf")) {
    record.kdf = PinKdf::parse(*kdf);
    // An unknown kdf must not pass as none, because nullopt marks an old record that is hashed
    // differently and later rewritten.
    if (!record.kdf) throw PinRecordError();
  }
  return record;
}

// Salt and hash are hexadecimal, the kdf our own text: nothing in them needs escaping.
std::string encodeRecord(const std::string& salt, const std::string& hash,
                         const std::optional<PinKdf>& kdf) {
  std::string out = "{\"salt\":\"" + salt + "\",\"hash\":\"" + hash + "\"";
  if (kdf) out += ",\"kdf\":\"" + kdf->text() + "\"";
  return out + "}";
}

ui::Task<std::string> deriveOffLoop(std::optional<PinKdf> kdf, std::string salt, std::string pin) {
  // The worker gets its own copies, so the controller's fields may change while it computes.
  return onWorker<std::string>(WorkerPool::shared().offLoop(),
                               [kdf, salt = std::move(salt), pin = std::move(pin)] {
                                 return derivePinHash(kdf, salt, pin);
                               });
}

ui::TimePoint now() { return ui::Loop::current().now(); }

}  // namespace

// Five wrong tries give 30 s, six 60 s, nine 480 s; ten would give 960 s and are cut to 900 s.
// Limiting the doublings to ten keeps the shift within an int for larger counts.
std::chrono::seconds pinTryWait(int wrongInARow) {
  if (wrongInARow < kFreeTries) return std::chrono::seconds(0);
  int doublings = std::min(wrongInARow - kFreeTries, 10);
  return std::min(kFirstWait * (1 << doublings), kLongestWait);
}

AppLockState AppLockController::build(ui::Ref&) {
  lastActivity_ = now();
  return {};
}

void AppLockController::publish(std::function<void(AppLockState&)> change) {
  // The change is applied to a copy. `hasPin` is set after it, so callers update the stored hash
  // before they publish.
  AppLockState next = state();
  change(next);
  next.hasPin = hasPin();
  setState(std::move(next));
}

// Takes the single record if there is one, otherwise moves the older pair of keys into it. With
// neither, the fields stay unset, which means no PIN.
ui::Task<void> AppLockController::readRecord() {
  auto& secrets = *ref().read(secretStoreProvider);
  auto record = co_await secrets.get(kPinRecordKey);
  if (record && !record->empty()) {
    auto decoded = decodeRecord(*record);
    salt_ = decoded.salt;
    hash_ = decoded.hash;
    kdf_ = decoded.kdf;
    co_return;
  }
  auto salt = co_await secrets.get(kLegacySaltKey);
  auto hash = co_await secrets.get(kLegacyHashKey);
  if (!salt || !hash || hash->empty()) co_return;
  // Known to exist from here on, even when the move fails.
  salt_ = salt;
  hash_ = hash;
  // The new record is written before the old keys go, so an interruption leaves at least one
  // readable copy.
  co_await secrets.set(kPinRecordKey, encodeRecord(*salt, *hash, std::nullopt));
  co_await secrets.remove(kLegacySaltKey);
  co_await secrets.remove(kLegacyHashKey);
}

ui::Task<void> AppLockController::load() {
  auto& settings = *ref().read(sharedPreferencesProvider);
  // Cleared first so that a repeated load cannot keep values the store no longer holds.
  salt_.reset();
  hash_.reset();
  kdf_.reset();
  bool failed = false;
  try {
    co_await readRecord();
  } catch (const platform::SecretStoreError&) {
    // No keyring: that blocks only a device that has a PIN.
    failed = settings.getBool(kPinExistsKey).value_or(false) || hasPin();
  } catch (const std::exception&) {
    // A damaged record locks the app instead of passing for no PIN. `hash_` is still unset then,
    // so no PIN matches until a later load or `setPin` succeeds.
    failed = true;
  }
  // Clamped as 64 bits before narrowing, so an oversized setting becomes 1440 rather than wrapping
  // round. Zero turns locking by inactivity off.
  int timeout =
      int(std::clamp<std::int64_t>(settings.getInt(kLockTimeoutKey).value_or(0), 0, 1440));
  bool biometrics = settings.getBool(kLockBiometricsKey).value_or(false);
  wrongPins_ = int(std::clamp<std::int64_t>(settings.getInt(kWrongPinsKey).value_or(0), 0, 64));
  lastActivity_ = now();
  std::optional<ui::TimePoint> waitUntil;
  // Only the count is stored, not the end of the wait, so a restart begins the full wait again:
  // six wrong tries mean another 60 s.
  if (wrongPins_ >= kFreeTries) waitUntil = lastActivity_ + pinTryWait(wrongPins_);
  publish([&](AppLockState& s) {
    s.loaded = true;
    s.storageError = failed;
    s.locked = failed || hasPin();
    s.timeoutMinutes = timeout;
    s.biometricsEnabled = biometrics;
    s.triesWaitUntil = waitUntil;
  });
  // Skipped after a failure, when `hasPin` may be false merely because the record could not be
  // read.
  if (!failed && settings.getBool(kPinExistsKey).value_or(false) != hasPin()) {
    // Brings older installs in line; the store reports its own write failures.
    ui::spawn(settings.setBool(kPinExistsKey, hasPin()));
  }
}

void AppLockController::lock() {
  const auto& s = state();
  if (!s.loaded || !hasPin() || s.locked) return;
  publish([](AppLockState& s) { s.locked = true; });
}

void AppLockController::noteActivity() { lastActivity_ = now(); }

void AppLockController::checkInactivity() {
  const auto& s = state();
  if (!hasPin() || s.locked || s.timeoutMinutes <= 0) return;
  auto idle = std::chrono::duration_cast<std::chrono::minutes>(now() - lastActivity_);
  if (idle.count() >= s.timeoutMinutes) lock();
}

ui::Duration AppLockController::tryWaitLeft() const {
  // The end time stays in the state after it has passed, so it is compared with the clock on every
  // call and the result is never negative.
  const auto& until = state().triesWaitUntil;
  if (!until || *until <= now()) return ui::Duration::zero();
  return *until - now();
}

ui::Task<bool> AppLockController::pinMatches(std::string pin) {
  // These refusals do not count as wrong tries, so false does not always mean that the PIN was
  // wrong.
  if (!hasPin() || checking_ || tryWaitLeft() > ui::Duration::zero()) co_return false;
  std::string hash;
  {
    // Also when the awaiting caller is dropped halfway.
    checking_ = true;
    // A shared_ptr holding null still runs its deleter, which makes this a scope guard; the flag
    // falls at the end of the block, before the result is judged.
    std::shared_ptr<void> done(nullptr, [this](void*) { checking_ = false; });
    hash = co_await deriveOffLoop(kdf_, *salt_, trimBlanks(pin));
  }
  // `hash_` is tested again because it may have been cleared during the wait for the worker.
  if (!hash_ || !sameHash(hash, *hash_)) {
    co_await countWrongPin();
    co_return false;
  }
  co_await forgetWrongPins();
  // The plain PIN is at hand only now, right after a match, so this is the moment to renew a
  // record without a kdf.
  if (!kdf_) co_await rewriteOldRecord(trimBlanks(pin));
  co_return true;
}

ui::Task<void> AppLockController::countWrongPin() {
  // Memory and state change before the setting is written, so the wait already applies while the
  // write is pending.
  ++wrongPins_;
  std::optional<ui::TimePoint> until;
  if (wrongPins_ >= kFreeTries) until = now() + pinTryWait(wrongPins_);
  publish([&](AppLockState& s) { s.triesWaitUntil = until; });
  co_await ref().read(sharedPreferencesProvider)->setInt(kWrongPinsKey, wrongPins_);
}

ui::Task<void> AppLockController::forgetWrongPins() {
  if (wrongPins_ == 0) co_return;
  wrongPins_ = 0;
  publish([](AppLockState& s) { s.triesWaitUntil.reset(); });
  co_await ref().read(sharedPreferencesProvider)->remove(kWrongPinsKey);
}

ui::Task<void> AppLockController::rewriteOldRecord(std::string pin) {
  try {
    auto salt = newPinSalt();
    auto hash = co_await deriveOffLoop(ref().read(appLockKdfProvider), salt, pin);
    co_await writeRecord(salt, hash);
  } catch (const std::exception&) {
    // The old record still unlocks; the next unlock tries again.
  }
}

ui::Task<void> AppLockController::writeRecord(const std::string& salt, const std::string& hash) {
  // Must be the same kdf the caller hashed with, since the record names it for later checks; both
  // read it from the same provider.
  auto kdf = ref().read(appLockKdfProvider);
  co_await ref().read(secretStoreProvider)->set(kPinRecordKey, encodeRecord(salt, hash, kdf));
  // Memory follows only after the store has accepted the record, so a failed write leaves the old
  // PIN in force.
  salt_ = salt;
  hash_ = hash;
  kdf_ = kdf;
}

ui::Task<bool> AppLockController::unlockWithPin(std::string pin) {
  bool matches = co_await pinMatches(std::move(pin));
  if (matches) unlock();
  co_return matches;
}

void AppLockController::unlock() {
  // Restarts the idle time; otherwise the next `checkInactivity` could lock again at once.
  lastActivity_ = now();
  publish([](AppLockState& s) { s.locked = false; });
}

ui::Task<bool> AppLockController::biometricsAvailable() { co_return false; }

ui::Task<bool> AppLockController::unlockWithBiometrics(std::string) {
  // No biometric prompt on this platform.
  co_return false;
}

ui::Task<void> AppLockController::setPin(std::string pin) {
  auto trimmed = trimBlanks(pin);
  // A PIN of blanks alone is ignored and any existing one stays.
  if (trimmed.empty()) co_return;
  auto salt = newPinSalt();
  auto hash = co_await deriveOffLoop(ref().read(appLockKdfProvider), salt, trimmed);
  co_await writeRecord(salt, hash);
  auto& settings = *ref().read(sharedPreferencesProvider);
  wrongPins_ = 0;
  lastActivity_ = now();
  publish([](AppLockState& s) {
    s.storageError = false;
    s.locked = false;
    s.triesWaitUntil.reset();
  });
  // Set only once the record exists, so the note never runs ahead of the secret store.
  co_await settings.setBool(kPinExistsKey, true);
  co_await settings.remove(kWrongPinsKey);
}

ui::Task<bool> AppLockController::removePin(std::string currentPin) {
  if (!co_await pinMatches(std::move(currentPin))) co_return false;
  auto& secrets = *ref().read(secretStoreProvider);
  co_await secrets.remove(kPinRecordKey);
  // The old keys go too, or the next load would find them and bring the removed PIN back.
  co_await secrets.remove(kLegacySaltKey);
  co_await secrets.remove(kLegacyHashKey);
  co_await setBiometrics(false);
  salt_.reset();
  hash_.reset();
  kdf_.reset();
  publish([](AppLockState& s) {
    s.locked = false;
    s.storageError = false;
  });
  co_await ref().read(sharedPreferencesProvider)->setBool(kPinExistsKey, false);
  co_return true;
}

ui::Task<void> AppLockController::setTimeout(int minutes) {
  minutes = std::clamp(minutes, 0, 1440);
  publish([minutes](AppLockState& s) { s.timeoutMinutes = minutes; });
  co_await ref().read(sharedPreferencesProvider)->setInt(kLockTimeoutKey, minutes);
}

ui::Task<void> AppLockController::setBiometrics(bool enabled) {
  // Biometrics need a PIN behind them: enabling without one stores false.
  bool stored = enabled && hasPin();
  publish([stored](AppLockState& s) { s.biometricsEnabled = stored; });
  co_await ref().read(sharedPreferencesProvider)->setBool(kLockBiometricsKey, stored);
}

namespace {
// Lets startup code run `load` without knowing the controller, and shares ownership so that the
// controller lives as long as the loader.
class ControllerLoader : public AppLockLoader {
 public:
  explicit ControllerLoader(std::shared_ptr<AppLockController> controller)
      : controller_(std::move(controller)) {}
  ui::Task<void> load() override { return controller_->load(); }

 private:
  std::shared_ptr<AppLockController> controller_;
};
}  // namespace

std::shared_ptr<AppLockLoader> makeAppLockLoader(ui::Ref& ref) {
  return std::make_shared<ControllerLoader>(ref.read(appLockControllerProvider.notifier()));
}

}  // namespace app
