/*
 * Moves items of a root folder into its trash, puts them back, measures the trash and deletes what
 * has outlived the retention. The time of a move is kept in the item's name: trashNameFor writes a
 * local-time stamp, restore strips it, and gc reads it back as milliseconds. Before moving, moveIn
 * settles where the item really lies, to tell deleting, refusing and moving apart. Both directions
 * end in moveItem, which tries a rename and falls back to a copy. No coroutine here awaits
 * anything, so the disk work runs on the thread that runs it.
 */
#include "app/core/fileserver/file_trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/core/fileserver/file_times.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/fileserver/version_vector.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Parts of a second are dropped. A four-digit year gives 16 characters, the length stripStamps
// cuts out again.
std::string stampAt(std::int64_t ms) {
  std::time_t seconds = std::time_t(ms / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "~%Y%m%d-%H%M%S", &local);
  return text;
}

// Only the last dot counts: "a.tar.gz" becomes "a.tar", stamp, ".gz". A name whose only dot comes
// first, such as ".profile", has no extension and gets the stamp at its end.
std::string withStamp(std::string_view segment, const std::string& stamp) {
  auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(segment) + stamp;
  return std::string(segment.substr(0, dot)) + stamp + std::string(segment.substr(dot));
}

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass at most four characters already checked to be digits, so the sum cannot overflow.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Where the first stamp of a segment starts and how long it is.
std::optional<std::size_t> firstStamp(std::string_view segment, std::size_t from = 0) {
  for (auto at = segment.find('~', from); at != std::string_view::npos;
       at = segment.find('~', at + 1)) {
    auto rest = segment.substr(at + 1);
    // Eight digits, a dash and six digits make 15. The length must be tested first, as rest[8] and
    // substr(9, 6) need that many characters.
    if (rest.size() >= 15 && isDigits(rest.substr(0, 8)) && rest[8] == '-' &&
        isDigits(rest.substr(9, 6))) {
      return at;
    }
  }
  return std::nullopt;
}
constexpr std::size_t kStampLength = 16;

// Works on each segment, so an item inside a trashed folder finds its place too:
// "docs~20240305-090703/a.txt" gives "docs/a.txt".
std::string stripStamps(std::string_view relative) {
  std::string out;
  for (std::size_t start = 0;;) {
    auto slash = relative.find('/', start);
    auto segment = relative.substr(start, slash - start);
    if (auto at = firstStamp(segment)) {
      out += std::string(segment.substr(0, *at)) + std::string(segment.substr(*at + kStampLength));
    } else {
      out += segment;
    }
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// A link whose target is gone still counts as existing, so its name is not taken for free.
bool existsNoFollow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Copies a tree: folders, plain files and links, links as links and never followed.
void copyTree(const fs::path& from, const fs::path& to) {
  // These calls throw on failure, which is how moveItem learns that a copy is not whole.
  auto status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to);
  } else if (fs::is_directory(status)) {
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
      copyTree(entry.path(), to / entry.path().filename());
    }
  } else if (fs::is_regular_file(status)) {
    fs::copy_file(from, to);
  }
}

// Where a rename or a delete of the path acts: through every link and ".." of its folders, but
// not through a link that is its own last segment.
fs::path placeOf(const fs::path& path, std::error_code& error) {
  // A path ending in "." or ".." names no entry of its own and is resolved whole: "/r/docs/.." is
  // "/r" when docs is a plain folder.
  auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(path, error);
  return fs::weakly_canonical(path.parent_path(), error) / name;
}

// Whether `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
  // Compares whole segments, so "/r/ab" is not within "/r/a", while a path is within itself.
  auto [mismatch, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return mismatch == outer.end();
}

// rename, else (another file system) a whole copy, and only then the source goes.
bool moveItem(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // A folder copied into itself would copy its own copy, without end.
  std::error_code sourceError, targetError;
  auto source = placeOf(from, sourceError);
  auto target = placeOf(to, targetError);
  // A place that cannot be resolved is refused as well, since the copy might then land inside its
  // source.
  if (sourceError || targetError || within(target, source)) return false;
  try {
    copyTree(from, to);
  } catch (const std::exception&) {
    std::error_code ignored;
    fs::remove_all(to, ignored);  // our own partial copy; the source is untouched
    return false;
  }
  std::error_code error;
  fs::remove_all(from, error);
  return !error;
}

}  // namespace

std::vector<std::int64_t> trashStampsIn(std::string_view segment) {
  std::vector<std::int64_t> times;
  for (auto at = firstStamp(segment); at; at = firstStamp(segment, *at + 1)) {
    auto digits = segment.substr(*at + 1);
    std::tm local{};
    local.tm_year = number(digits.substr(0, 4)) - 1900;
    local.tm_mon = number(digits.substr(4, 2)) - 1;
    local.tm_mday = number(digits.substr(6, 2));
    local.tm_hour = number(digits.substr(9, 2));
    local.tm_min = number(digits.substr(11, 2));
    local.tm_sec = number(digits.substr(13, 2));
    // Leaves it to mktime to find out whether summer time applied on that date.
    local.tm_isdst = -1;
    // mktime rewrites its argument, so the digits stay in `local` for the comparison: 31 February
    // 2024 comes back as 2 March. Hours are checked by range instead, because a time skipped by a
    // clock change comes back shifted.
    std::tm check = local;
    std::time_t t = std::mktime(&check);
    // mktime rolls impossible dates over: such stamps are no dates.
    if (t == -1 || check.tm_year != local.tm_year || check.tm_mon != local.tm_mon ||
        check.tm_mday != local.tm_mday || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 59) {
      continue;
    }
    times.push_back(std::int64_t(t) * 1000);
  }
  return times;
}

FileTrash::FileTrash(std::string root, int retentionDays, std::function<std::int64_t()> nowMs)
    : root_(root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root),
      retentionDays_(retentionDays),
      nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(wallClockMs)) {}

std::string FileTrash::trashFolder() const { return root_ + "/" + std::string(trashFolderName); }

std::string FileTrash::trashNameFor(std::string_view path) const {
  std::string rel;
  if (path.starts_with(root_)) {
    rel = path.substr(root_.size());
  } else {
    // A path outside the root keeps only its last segment and lands directly in the trash folder.
    auto slash = path.find_last_of('/');
    rel = slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  std::replace(rel.begin(), rel.end(), '\\', '/');
  rel.erase(0, rel.find_first_not_of('/'));
  auto slash = rel.rfind('/');
  std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? rel : rel.substr(slash + 1);
  // The stamp has whole seconds, so a smaller step could try the same name again.
  for (std::int64_t ms = now();; ms += 1000) {
    auto name = trashFolder() + "/" + dir + withStamp(last, stampAt(ms));
    if (!existsNoFollow(name)) return name;
  }
}

ui::Task<bool> FileTrash::moveIn(std::string path) {
  // The kernel would read the path only up to the NUL, and that is some other file.
  if (path.find('\0') != std::string::npos) co_return false;
  struct stat st;
  // ENOTDIR means that a plain file stands where the path needs a folder, so nothing can exist
  // there. Other errors, such as denied access, give false.
  if (::stat(path.c_str(), &st) != 0) co_return errno == ENOENT || errno == ENOTDIR;
  auto trash = trashFolder();
  // For "/r/docs/" the last segment would be empty; without the slash it is "docs", which gets the
  // stamp and, if it is a link, stays unresolved in placeOf.
  std::string_view normal = path;
  while (normal.size() > 1 && normal.back() == '/') normal.remove_suffix(1);
  // Compared as written and where they lie on disk, so that neither ".." nor a link passes
  // the root off as an item.
  std::error_code error, trashError;
  auto item = placeOf(std::string(normal), error);
  auto trashPlace = placeOf(trash, trashError);
  if (error || trashError) co_return false;
  bool inTrash = within(item, trashPlace);
  // The root, or a folder holding the trash: the move would go into itself.
  bool holdsTrash =
      (trash + "/").starts_with(std::string(normal) + "/") || within(trashPlace, item);
  // Must come before the delete: with a retention of 0 the root itself would otherwise be removed.
  // The trash folder counts as inside itself, so it passes here and is deleted.
  if (!inTrash && holdsTrash) co_return false;
  if (inTrash || retentionDays_ < 1) {
    fs::remove_all(path, error);
    co_return !error;
  }
  auto target = trashNameFor(normal);
  // A rename creates no folders, so the item's relative folders are made in the trash first.
  fs::create_directories(fs::path(target).parent_path(), error);
  if (error) co_return false;
  co_return moveItem(std::string(normal), target);
}

ui::Task<std::optional<std::string>> FileTrash::restore(std::string trashedPath) {
  auto prefix = trashFolder() + "/";
  if (!trashedPath.starts_with(prefix)) co_return std::nullopt;
  auto rest = trashedPath.substr(prefix.size());
  std::replace(rest.begin(), rest.end(), '\\', '/');
  auto rel = stripStamps(rest);
  if (rel.empty()) co_return std::nullopt;
  auto target = root_ + "/" + rel;
  // A rename would silently replace a file at the target, so a taken place is refused beforehand.
  if (existsNoFollow(target) || !existsNoFollow(trashedPath)) co_return std::nullopt;
  std::error_code error;
  fs::create_directories(fs::path(target).parent_path(), error);
  if (error || !moveItem(trashedPath, target)) co_return std::nullopt;
  co_return target;
}

ui::Task<std::int64_t> FileTrash::sizeBytes() {
  std::int64_t total = 0;
  std::error_code error;
  if (!fs::is_directory(trashFolder(), error)) co_return 0;
  fs::recursive_directory_iterator it(trashFolder(), error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Kept apart from `error`, so one unreadable file is left out of the sum while the walk goes
    // on.
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
    auto size = it->file_size(fileError);
    if (!fileError) total += std::int64_t(size);
  }
  co_return total;
}

ui::Task<void> FileTrash::empty() {
  std::error_code ignored;
  fs::remove_all(trashFolder(), ignored);
  co_return;
}

ui::Task<void> FileTrash::ensureChrome() {
  // With an empty root the trash folder would be made at the top of the file system.
  if (root_.empty()) co_return;
  std::error_code ignored;
  fs::create_directories(trashFolder(), ignored);
}

ui::Task<int> FileTrash::gc() {
  std::error_code error;
  auto trash = trashFolder();
  if (retentionDays_ <= 0 || !fs::is_directory(trash, error)) co_return 0;
  // Widened before multiplying: 30 days are already 2592000000 ms, more than an int holds.
  const std::int64_t maxAge = std::int64_t(retentionDays_) * kDayMs;
  int deleted = 0;
  std::vector<fs::path> folders;
  fs::recursive_directory_iterator it(trash, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(it->path());
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::optional<std::int64_t> deletedAt;
    std::string full = it->path().string();
    std::replace(full.begin(), full.end(), '\\', '/');
    for (std::size_t start = 0; start <= full.size();) {
      auto slash = full.find('/', start);
      if (slash == std::string::npos) slash = full.size();
      // The last valid stamp on the path wins, so a file's own stamp outranks that of a folder
      // above it, and a file without one takes the folder's.
      for (auto t : trashStampsIn(std::string_view(full).substr(start, slash - start))) {
        deletedAt = t;
      }
      start = slash + 1;
    }
    if (!deletedAt) {
      // The modification time can lie long before the file came here, so the later of the two
      // times counts.
      deletedAt = std::max(floorMs(st.st_ctim), floorMs(st.st_mtim));
    }
    if (now() - *deletedAt > maxAge && ::unlink(it->path().c_str()) == 0) ++deleted;
  }
  // A folder's path is longer than its parent's, so children are removed first and a parent
  // emptied that way can go in the same pass.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.native().size() > b.native().size();
  });
  for (const auto& folder : folders) ::rmdir(folder.c_str());  // only empty ones go
  co_return deleted;
}

}  // namespace app
