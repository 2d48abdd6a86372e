#pragma once

// The app's key-value settings: one JSON file, loaded whole into memory when the store is made.
// Reads are synchronous. A write changes the memory at once (the next read sees it, whether or
// not the write is awaited) and its task completes when the file on disk holds it. Writes are
// done one after another on a thread of the store's own, each with the whole latest state, so
// the file always ends at the last change however many writes overlap.
//
// The store belongs to the loop it was made on and must be destroyed before it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/settings_codec.h"
#include "ui/loop/future.h"
#include "ui/loop/stream.h"

namespace platform {

class SerialWorker;

// The app's settings file: "settings.json" in the support directory.
std::filesystem::path defaultSettingsFile();

// A typed read of a key that holds a value of another type.
class SettingTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  // Receives what the store cannot say to a caller: a damaged file it recovered from, a write
  // that failed.
  using ErrorSink = std::function<void(const std::string& message)>;

  // Loads `file`. When it is damaged the previous good generation ("<file>.bak") is loaded
  // instead, and the sink hears of it.
  explicit SettingsStore(std::filesystem::path file, ErrorSink onError = {});
  // Writes what is still queued before it returns.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // nullopt for an absent key; SettingTypeError for a key of another type.
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<StringList> getStringList(std::string_view key) const;
  bool containsKey(std::string_view key) const;
  std::vector<std::string> keys() const;

  ui::Task<void> setBool(std::string key, bool value);
  ui::Task<void> setInt(std::string key, std::int64_t value);
  // std::invalid_argument for a value that is not finite: JSON cannot hold it.
  ui::Task<void> setDouble(std::string key, double value);
  ui::Task<void> setString(std::string key, std::string value);
  ui::Task<void> setStringList(std::string key, StringList value);
  ui::Task<void> remove(std::string key);

  // The key of every change, as it happens in memory.
  ui::Stream<std::string> changes() const { return changes_.stream(); }

 private:
  template <class T>
  std::optional<T> get(std::string_view key) const;
  ui::Task<void> put(std::string key, std::optional<SettingValue> value);
  void load();
  void startWrite();
  void finishWrite(std::exception_ptr error);
  void report(const std::string& message) const;

  std::filesystem::path file_;
  std::filesystem::path backup_;
  ErrorSink onError_;
  ui::Loop& loop_;
  SettingsMap values_;
  ui::StreamController<std::string> changes_;
  // Whether the file on disk is a good generation worth keeping as the backup.
  bool fileIsGood_ = false;
  bool writing_ = false;
  std::vector<ui::Completer<void>> inFlight_;
  std::vector<ui::Completer<void>> waiting_;
  std::shared_ptr<SettingsStore*> self_;
  std::unique_ptr<SerialWorker> writer_;  // last: its thread stops first
};

}  // namespace platform
