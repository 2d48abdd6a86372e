// The index file, the wire form and the sweep of index files.

#include <boost/json.hpp>

#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/stored_json_file.h"
#include "platform/support_dir.h"

namespace app {

namespace {

// Reads positional entries; a later duplicate path replaces an earlier one. Each element is
// freed once read, so the JSON tree shrinks while the entries grow.
template <class F>
void readEntries(boost::json::array& files, F take) {
  for (auto& element : files) {
    // An element that gives no entry is skipped. An exception thrown here ends the loop and
    // reaches the caller's catch, so load() and parseWire() then give up the whole text.
    if (auto entry = IndexEntry::fromJson(element)) take(std::move(*entry));
    element = nullptr;
  }
}

// Entry by entry: a JSON tree of the whole index beside its text would double the memory and
// the time of every save and every answer.
void appendEntries(std::string& text, const FolderIndex::EntryView& view, bool includeDirs) {
  text += '[';
  bool first = true;
  for (const auto& entry : view) {
    // This drops tombstones of directories too, as isDir stays set on them. The comma therefore
    // depends on what was written, not on the position in the view.
    if (!includeDirs && entry.isDir) continue;
    if (!first) text += ',';
    first = false;
    entry.appendJson(text);
  }
  text += ']';
}

}  // namespace

// The root goes through the serializer, which escapes quotes and backslashes in it. Directories
// are written here, unlike in the first wire form, so that they are known after a restart.
std::string FolderIndex::encodeFile() const {
  std::string text = R"({"v":1,"root":)";
  text += boost::json::serialize(boost::json::value(root_));
  text += R"(,"version":)";
  text += boost::json::serialize(boost::json::value(version_));
  text += R"(,"files":)";
  appendEntries(text, entries(), true);
  text += '}';
  return text;
}

// Parses into locals and commits afterwards, so a file that breaks off half-way leaves version_
// and the entries as they were.
void FolderIndex::load() {
  std::string safe = device_;
  for (auto& c : safe) {
    // The cast matters: std::isalnum is undefined for negative values, which a plain char may
    // hold. A device "a/b" gives fs_index_a_b.json, so a slash in the id adds no path level.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  auto file = supportDir_ / ("fs_index_" + safe + ".json");
  // Set before the early returns: later saves need their target even when there is nothing to
  // load.
  save_.setFile(file);
  std::vector<IndexEntry> read;
  std::int64_t version = 0;
  try {
    auto object = readStoredObject(file);
    if (!object) return;
    std::string root;
    // A missing or null root counts as the empty text; a root of another type throws in
    // as_string() and ends the load.
    if (auto* r = object->if_contains("root"); r && !r->is_null()) {
      root = std::string(r->as_string());
    }
    if (root != root_) return;  // another folder's file: replaced at the next save
    if (auto* n = object->if_contains("version")) version = indexInteger(*n, "version");
    if (auto* files = object->if_contains("files"); files && files->is_array()) {
      readEntries(files->get_array(), [&](IndexEntry e) { read.push_back(std::move(e)); });
    }
  } catch (const std::exception&) {
    return;
  }
  version_ = version;
  for (auto& entry : read) {
    // What changed in memory before the load stays.
    if (!find(entry.path)) put(std::move(entry));
  }
}

std::string FolderIndex::wireText(bool includeDirs, bool encrypted) const {
  std::string text = includeDirs ? R"({"v":2,"device":)" : R"({"v":1,"device":)";
  text += boost::json::serialize(boost::json::value(device_));
  text += R"(,"version":)";
  text += boost::json::serialize(boost::json::value(version_));
  text += R"(,"files":)";
  appendEntries(text, entries(), includeDirs);
  if (encrypted) text += R"(,"enc":1)";
  text += '}';
  return text;
}

// Takes the value as its own because readEntries() empties the array while reading it. Input that
// fails a check and input that throws both end as an empty optional.
std::optional<RemoteIndex> FolderIndex::parseWire(boost::json::value value) {
  try {
    auto* object = value.if_object();
    if (!object) return std::nullopt;
    auto* v = object->if_contains("v");
    if (!v) return std::nullopt;
    if (!v->is_null() && !v->is_number()) return std::nullopt;
    auto form = indexInteger(*v, "v");
    if (form != 1 && form != 2) return std::nullopt;
    auto* files = object->if_contains("files");
    if (!files || !files->is_array()) return std::nullopt;
    if (auto* device = object->if_contains("device"); device && !device->is_string()) {
      return std::nullopt;
    }
    RemoteIndex remote;
    if (auto* version = object->if_contains("version")) {
      remote.version = indexInteger(*version, "version");
    }
    readEntries(files->get_array(), [&](IndexEntry e) {
      // Copied first, as moving the entry takes its path along.
      auto path = e.path;
      remote.files.insert_or_assign(std::move(path), std::move(e));
    });
    if (auto* enc = object->if_contains("enc")) {
      // true, 1 and 1.0 switch it on; 2 or the text "1" leave it off.
      remote.enc = (enc->is_bool() && enc->get_bool()) ||
                   (enc->is_number() && enc->to_number<double>() == 1);
    }
    return remote;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ui::Task<int> FolderIndex::sweepRootlessIndexes(std::optional<std::filesystem::path> supportDir) {
  auto dir = supportDir ? *supportDir : platform::supportDirectory();
  int deleted = 0;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  // A directory that cannot be opened sets the error, so the loop does not run and the result is
  // 0.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    auto name = it->path().filename().string();
    if (!name.starts_with("fs_index_") || !name.ends_with(".json")) continue;
    std::error_code kindError;
    if (!it->is_regular_file(kindError)) continue;
    try {
      auto object = readStoredObject(it->path());
      if (!object) continue;
      auto* root = object->if_contains("root");
      // A root of another type, such as a number, does not count as rootless, and its file stays.
      bool rootless = !root || root->is_null() || (root->is_string() && root->get_string().empty());
      // With an error code remove() returns false instead of throwing, so the count holds actual
      // deletions.
      if (rootless && std::filesystem::remove(it->path(), kindError)) ++deleted;
    } catch (const std::exception&) {
      continue;  // unreadable or undecodable: stays
    }
  }
  co_return deleted;
}

}  // namespace app
