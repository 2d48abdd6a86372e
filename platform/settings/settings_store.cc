/*
 * Keeps the settings in memory and writes them to disk from a worker thread. A setter changes the
 * map, announces the key and queues a completer; if no write is running, one starts with a copy of
 * the whole map. When it ends, the loop completes the callers it covered and starts another write
 * if more changes have queued up. The map, the flags and both queues are used from the loop's
 * side, while the worker sees only its own copies.
 */
#include "platform/settings/settings_store.h"

#include <cmath>
#include <type_traits>

#include "platform/settings/atomic_file.h"
#include "platform/support_dir.h"
#include "platform/worker_threads.h"

namespace platform {

namespace {

// Wraps the future in a task; the write goes on even if that task is never awaited.
ui::Task<void> whenWritten(ui::Future<void> written) { co_await written; }

std::filesystem::path withSuffix(std::filesystem::path path, const char* suffix) {
  path += suffix;
  return path;
}

}  // namespace

std::filesystem::path defaultSettingsFile() { return supportDirectory() / "settings.json"; }

// `backup_` is built from `file_`, so `file_` must stay declared before it. load() runs last
// because it may report through `onError_`.
SettingsStore::SettingsStore(std::filesystem::path file, ErrorSink onError)
    : file_(std::move(file)),
      backup_(withSuffix(file_, ".bak")),
      onError_(std::move(onError)),
      loop_(ui::Loop::current()),
      self_(std::make_shared<SettingsStore*>(this)),
      writer_(std::make_unique<SerialWorker>()) {
  load();
}

SettingsStore::~SettingsStore() {
  // Joining the worker first also keeps the final write below from overlapping one on the thread,
  // as both use the same temporary file.
  writer_.reset();  // lets the write in flight finish
  std::exception_ptr error;
  // Changes queued behind that write would be lost with the store: write them here.
  if (!waiting_.empty()) {
    try {
      // No backup path is passed, so the existing backup stays as it is.
      replaceFileAtomically(file_, encodeSettings(values_));
    } catch (const std::exception& e) {
      error = std::current_exception();
      report("cannot write settings file " + file_.string() + ": " + e.what());
    }
  }
  // Whoever awaits a write hears the end of it rather than wait for ever.
  for (auto* done : {&inFlight_, &waiting_}) {
    for (auto& written : *done) error ? written.completeError(error) : written.complete();
  }
}

void SettingsStore::load() {
  std::string problem;
  try {
    auto text = readWholeFile(file_);
    // A missing file is a normal first start: the settings stay empty, nothing is reported and the
    // backup is not consulted.
    if (!text) return;
    // Decoding throws before the assignment, so a damaged file leaves `values_` empty for the
    // fallback.
    values_ = decodeSettings(*text);
    fileIsGood_ = true;
    return;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  // The damaged file is left alone until the next write replaces it, and the good generation
  // is not overwritten by it in the meantime.
  try {
    auto text = readWholeFile(backup_);
    if (!text) throw std::runtime_error("no previous copy");
    values_ = decodeSettings(*text);
    // `fileIsGood_` stays false here, which stops the next write from linking the damaged file
    // over this good copy.
    report("settings file " + file_.string() + " is damaged (" + problem +
           "); loaded the last good copy " + backup_.string());
  } catch (const std::exception& e) {
    report("settings file " + file_.string() + " is damaged (" + problem +
           ") and there is no good copy (" + e.what() + "); starting with empty settings");
  }
}

template <class T>
std::optional<T> SettingsStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // The type must match exactly: an int 5 read with getDouble() throws rather than converting.
  if (const T* value = std::get_if<T>(&it->second)) return *value;
  throw SettingTypeError("setting " + std::string(key) + " holds another type");
}

std::optional<bool> SettingsStore::getBool(std::string_view key) const { return get<bool>(key); }
std::optional<std::int64_t> SettingsStore::getInt(std::string_view key) const {
  return get<std::int64_t>(key);
}
std::optional<double> SettingsStore::getDouble(std::string_view key) const {
  return get<double>(key);
}
std::optional<std::string> SettingsStore::getString(std::string_view key) const {
  return get<std::string>(key);
}
std::optional<StringList> SettingsStore::getStringList(std::string_view key) const {
  return get<StringList>(key);
}

bool SettingsStore::containsKey(std::string_view key) const { return values_.contains(key); }

std::vector<std::string> SettingsStore::keys() const {
  std::vector<std::string> result;
  result.reserve(values_.size());
  for (const auto& entry : values_) result.push_back(entry.first);
  return result;
}

ui::Task<void> SettingsStore::setBool(std::string key, bool value) {
  return put(std::move(key), value);
}
ui::Task<void> SettingsStore::setInt(std::string key, std::int64_t value) {
  return put(std::move(key), value);
}
ui::Task<void> SettingsStore::setDouble(std::string key, double value) {
  // Thrown at the call itself, before memory changes or a write is queued.
  if (!std::isfinite(value))
    throw std::invalid_argument("setting " + key + ": not a finite number");
  return put(std::move(key), value);
}
ui::Task<void> SettingsStore::setString(std::string key, std::string value) {
  return put(std::move(key), std::move(value));
}
ui::Task<void> SettingsStore::setStringList(std::string key, StringList value) {
  return put(std::move(key), std::move(value));
}
ui::Task<void> SettingsStore::remove(std::string key) { return put(std::move(key), std::nullopt); }

// Not a coroutine: the change and the write request happen at the call, not when (or whether)
// the returned task is awaited.
ui::Task<void> SettingsStore::put(std::string key, std::optional<SettingValue> value) {
  if (value) {
    values_.insert_or_assign(key, std::move(*value));
  } else {
    // Removing an absent key still announces the key and requests a write.
    values_.erase(key);
  }
  // The map is already updated, so a listener that reads the key sees the new state. `key` is
  // moved from here on.
  changes_.add(std::move(key));
  ui::Completer<void> written;
  auto future = written.future();
  waiting_.push_back(std::move(written));
  // Changes made during a write share the next one. With three quick puts, the first starts a
  // write, the other two wait, and a single second write covers both.
  if (!writing_) startWrite();
  return whenWritten(std::move(future));
}

void SettingsStore::startWrite() {
  writing_ = true;
  // These callers are covered by the snapshot taken below; later ones go to the emptied
  // `waiting_`.
  inFlight_ = std::exchange(waiting_, {});
  std::weak_ptr<SettingsStore*> self = self_;
  // The loop hears of the write even when it ends after the store, and waits for it when it
  // tears down first.
  auto work = std::make_shared<ui::LoopWork>(loop_);
  // The job owns copies of the map and the paths, so later changes cannot race with the encoding
  // on the worker thread. The backup path goes along only when the file on disk is known to be
  // good.
  writer_->post([self, work, snapshot = values_, file = file_,
                 backup = fileIsGood_ ? std::optional(backup_) : std::nullopt] {
    std::exception_ptr error;
    try {
      replaceFileAtomically(file, encodeSettings(snapshot), backup ? &*backup : nullptr);
    } catch (...) {
      // Carried over as a value, because an exception must not leave the worker's job.
      error = std::current_exception();
    }
    work->finish([self, error] {
      // The lock fails once the store is gone; its destructor has then completed the waiting
      // callers itself.
      if (auto store = self.lock()) (*store)->finishWrite(error);
    });
  });
}

void SettingsStore::finishWrite(std::exception_ptr error) {
  writing_ = false;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      report("cannot write settings file " + file_.string() + ": " + e.what());
    }
  } else {
    // Set before the next write starts, so that write keeps this generation as the backup.
    fileIsGood_ = true;
  }
  // The list is emptied before anyone is told, so a completion that leads to a new put() cannot
  // disturb this loop.
  for (auto& done : std::exchange(inFlight_, {})) {
    if (error) {
      done.completeError(error);
    } else {
      done.complete();
    }
  }
  // Checked last: if such a put() already started a write, it took over `waiting_`, and no second
  // write starts here. After a failure, queued changes still get their own attempt.
  if (!waiting_.empty()) startWrite();
}

void SettingsStore::report(const std::string& message) const {
  // The sink is optional; without one the message is dropped.
  if (onError_) onError_(message);
}

}  // namespace platform
