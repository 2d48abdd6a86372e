/*
 * Reads a slot's server settings from the store, works out which folders it can serve and makes
 * random secrets. The functions keep no state of their own: input comes from the store, the
 * repository, the environment and the disk. Settings are read under keys that the repository
 * scopes to the slot, so several slots can share one store. Paths under the home folder are built
 * in defaultRootPath, which legacyRootPath relies on, while conflictingSlotRoot compares roots
 * only after normRoot has brought both to one form.
 */
#include "app/features/fileserver/file_server_settings.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/core/storage/routing_repository.h"
#include "app/core/util/text.h"
#include "platform/settings/settings_store.h"

namespace app {

namespace fs = std::filesystem;

// The alphabet must hold 1 to 256 characters. With the default 31, the limit is 256 - 8 = 248:
// bytes 248 to 255 are drawn again, and each letter is left with exactly 8 byte values.
std::string randString(std::size_t length, std::string_view alphabet) {
  // Bytes at or above the largest multiple of the alphabet's size are dropped: no letter is
  // favoured.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string out;
  while (out.size() < length) {
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no secure random bytes");
    if (byte < limit) out += alphabet[byte % alphabet.size()];
  }
  return out;
}

std::string genPassword() { return randString(8); }

FileServerConfig loadFileServerConfig(platform::SettingsStore& store, RoutingRepository& repo,
                                      const std::string& slotId) {
  auto key = [&](const char* base) { return repo.scopedKeyFor(base, slotId); };
  FileServerConfig config;
  config.rootPath = store.getString(key(fskeys::kRoot)).value_or("");
  config.username = store.getString(key(fskeys::kUser)).value_or("skelvan");
  config.port =
      static_cast<int>(store.getInt(key(fskeys::kPort)).value_or(repo.defaultPortForSlot(slotId)));
  config.remoteEnabled = store.getBool(key(fskeys::kRemoteEnabled)).value_or(false);
  config.remoteAutoOffMinutes =
      static_cast<int>(store.getInt(key(fskeys::kRemoteAutoOff)).value_or(0));
  config.readOnly = store.getBool(key(fskeys::kReadOnly)).value_or(false);
  return config;
}

std::string folderNameFor(RoutingRepository& repo, const std::string& slotId,
                          std::string_view base) {
  if (repo.isLegacySlot(slotId)) return std::string(base);
  return std::string(base) + " " + slotId.substr(0, 4);
}

std::string defaultRootPath(const std::string& folderName) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = std::getenv("USERPROFILE");
  if (!home || !*home) return "";
  return std::string(home) + "/" + folderName;
}

std::optional<std::string> ensureDir(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  fs::create_directories(path, error);
  // This test decides, not the outcome of the creation: a folder that already existed is a
  // success, a plain file of that name is a failure.
  if (fs::is_directory(path, error)) return path;
  return std::nullopt;
}

std::optional<std::string> legacyRootPath(RoutingRepository& repo, const std::string& slotId) {
  std::error_code error;
  // An empty name yields the home folder plus a slash, so an empty result here means that there is
  // no home.
  auto home = defaultRootPath("");
  if (!home.empty() &&
      fs::is_directory(defaultRootPath(folderNameFor(repo, slotId, "Orvandel Connect")), error)) {
    return std::nullopt;
  }
  for (auto name : {"OrvandelConnect", "Skelvan"}) {
    auto path = defaultRootPath(folderNameFor(repo, slotId, name));
    if (!path.empty() && fs::is_directory(path, error)) return path;
  }
  return std::nullopt;
}

bool hasRealContent(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  if (!fs::is_directory(path, error)) return false;
  fs::directory_iterator it(path, error);
  // A folder that exists but cannot be opened counts as having content, so it is not mistaken for
  // an empty one.
  if (error) return true;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    auto name = it->path().filename().string();
    if (name.starts_with(".") || name.ends_with(".part")) continue;
    return true;
  }
  // A failed increment turns the iterator into the end iterator and leaves the error set, so a
  // listing that breaks off halfway answers true as well.
  return static_cast<bool>(error);
}

std::string normRoot(std::string_view path) {
  std::string text(trimText(path));
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> conflictingSlotRoot(platform::SettingsStore& store,
                                               RoutingRepository& repo, const std::string& slotId,
                                               const std::string& path) {
  auto p = normRoot(path);
  if (p.empty()) return std::nullopt;
  // The character after the shared prefix must be a slash: "/a/b/c" is inside "/a/b", but "/a/bc"
  // is not.
  auto inside = [](const std::string& a, const std::string& b) {
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
  };
  for (const auto& slot : repo.listAccountSlots()) {
    if (slot.clientId == slotId) continue;
    auto q =
        normRoot(store.getString(repo.scopedKeyFor(fskeys::kRoot, slot.clientId)).value_or(""));
    if (!q.empty() && (p == q || inside(p, q) || inside(q, p))) return q;
  }
  return std::nullopt;
}

std::string platformDeviceName() {
  // The last byte is withheld from gethostname, so the zeroed array stays terminated even if the
  // name is cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "Устройство";
  std::string host(trimText(name));
  if (host.empty() || asciiLowercase(host) == "localhost") return "Устройство";
  if (host.ends_with(".local")) host.resize(host.size() - 6);
  return host;
}

}  // namespace app
