// A folder as a zip archive: written whole to a temporary file off the loop, then sent from
// that file, so that memory stays bounded whatever the folder's size.

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/core/fileserver/worker_pool.h"
#include "app/core/webdav/dav_containment.h"
#include "app/core/webdav/dav_extensions.h"
#include "app/core/webdav/dav_fd.h"

namespace app::webdav {

namespace {

// The size of one read and one write: it bounds the memory a file takes, whatever the file's
// length.
constexpr std::size_t kCopyPiece = 256 * 1024;

// Removed with everything in it however the answer ends.
struct TempFolder {
  // Stays empty until the folder has been made, so a failed creation removes nothing.
  std::string path;
  ~TempFolder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Writes one archive: addFolderContents walks the tree, then close finishes the file. A failing
// step of libarchive ends in fail, which throws and so abandons the whole archive.
class ZipWriter {
 public:
  // `inside` is the real folder that links must stay in.
  ZipWriter(const std::string& target, std::string inside)
      : zip_(archive_write_new(), &archive_write_free), inside_(std::move(inside)) {
    // The order matters: the compression option belongs to the zip format, so the format is set
    // first, and both come before the file is opened. When this throws, zip_ is already built and
    // frees the handle.
    if (archive_write_set_format_zip(zip_.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip_.get(), "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_filename(zip_.get(), target.c_str()) != ARCHIVE_OK) {
      fail();
    }
    entry_.reset(archive_entry_new());
  }

  // Calls itself for each subfolder. `prefix` is the name inside the archive, empty or ending in
  // "/": a file c.txt in subfolder b is stored as "b/c.txt", after the entry "b/". `open` holds
  // device and inode of the folders on the way down to here, the starting folder included, which
  // the caller puts in.
  void addFolderContents(const std::string& fsPath, const std::string& prefix,
                         std::set<std::pair<dev_t, ino_t>>& open) {
    std::unique_ptr<DIR, decltype(&::closedir)> listing(::opendir(fsPath.c_str()), &::closedir);
    if (!listing) throw std::runtime_error("cannot list " + fsPath);
    // The names are gathered first and the listing closed before going deeper, so that a deep tree
    // doesn't keep one directory descriptor open per level.
    std::vector<std::pair<std::string, bool>> names;
    while (dirent* item = ::readdir(listing.get())) {
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      // Some file systems don't report a type; such an entry is treated as a possible link and
      // gets the full check.
      names.emplace_back(name, item->d_type == DT_LNK || item->d_type == DT_UNKNOWN);
    }
    listing.reset();
    for (const auto& [name, link] : names) {
      std::string child = fsPath + "/" + name;
      struct stat status;
      // stat follows links, so a link is stored as the file or folder it points to. A dangling
      // link, or an entry removed since the listing, is skipped.
      if (::stat(child.c_str(), &status) != 0) continue;
      // The server refuses paths that leave the folder; its archive does too.
      if (link && !staysInside(child, inside_)) continue;
      std::string entryName = prefix + name;
      if (S_ISDIR(status.st_mode)) {
        // A link back to a folder above would never end.
        auto id = std::make_pair(status.st_dev, status.st_ino);
        if (!open.insert(id).second) continue;
        writeHeader(entryName + "/", status);
        addFolderContents(child, entryName + "/", open);
        // Taken out again on the way back: only folders above the current one count as a loop, so
        // a folder reached by two sibling links is stored under both names.
        open.erase(id);
      } else if (S_ISREG(status.st_mode)) {
        addFile(child, entryName, status);
      }
    }
  }

  // Must be called after the last entry: it writes the zip's closing directory, and a failure
  // here, such as a full disk, still reaches the caller as an exception.
  void close() {
    if (archive_write_close(zip_.get()) != ARCHIVE_OK) fail();
  }

 private:
  void writeHeader(const std::string& name, const struct stat& status) {
    // The one entry object is reused, so values of the previous file or folder are wiped first.
    archive_entry_clear(entry_.get());
    archive_entry_set_pathname_utf8(entry_.get(), name.c_str());
    archive_entry_set_mode(entry_.get(), status.st_mode);
    archive_entry_set_mtime(entry_.get(), status.st_mtim.tv_sec, 0);
    // The size announces how many data bytes follow; for a folder none do.
    archive_entry_set_size(entry_.get(), S_ISREG(status.st_mode) ? status.st_size : 0);
    if (archive_write_header(zip_.get(), entry_.get()) != ARCHIVE_OK) fail();
  }

  void addFile(const std::string& path, const std::string& name, struct stat status) {
    OwnedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    // The status is taken again from the open descriptor, so that size and content belong to the
    // same file. One that can't be opened is left out before any header is written.
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) return;
    writeHeader(name, status);
    std::vector<char> piece(kCopyPiece);
    auto left = static_cast<std::uint64_t>(status.st_size);
    while (left > 0) {
      // Never reads more than `left`, so a file that grew meanwhile is cut at its announced
      // length.
      ssize_t n = ::read(file.fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
      if (n < 0 && errno == EINTR) continue;
      // A file that shrank while it was read: the entry keeps its announced length.
      if (n <= 0) {
        // Zeros stand in for the absent bytes: with 300000 announced and the file ending at
        // 262144, the remaining 37856 are written as zeros.
        n = static_cast<ssize_t>(std::min<std::uint64_t>(left, piece.size()));
        std::fill_n(piece.begin(), n, 0);
      }
      if (archive_write_data(zip_.get(), piece.data(), n) != n) fail();
      left -= n;
    }
  }

  [[noreturn]] void fail() {
    throw std::runtime_error(std::string("zip: ") + archive_error_string(zip_.get()));
  }

  std::unique_ptr<struct archive, decltype(&archive_write_free)> zip_;
  std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry_{nullptr,
                                                                              &archive_entry_free};
  std::string inside_;
};

// One "_" for each UTF-16 unit of a character outside printable ASCII, and for a quote.
std::string asciiName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= ' ' && c <= '~' && c != '"') {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      // Continuation bytes add nothing, so "é", two bytes long, gives one "_"; a four-byte
      // character is a surrogate pair in UTF-16 and gives two.
      out += c >= 0xF0 ? "__" : "_";
    }
  }
  return out;
}

// Made outside the coroutine: g++ 12 mishandles captures built inside one.
std::function<void()> archiveJob(std::string source, std::string target, std::string inside) {
  // The strings are captured by value, so the job owns them while it runs on a worker.
  return [source, target, inside] {
    ZipWriter zip(target, inside);
    std::set<std::pair<dev_t, ino_t>> open;
    struct stat status;
    // The top folder counts as open too, so a link inside it that leads back to it isn't followed.
    if (::stat(source.c_str(), &status) == 0) open.insert({status.st_dev, status.st_ino});
    zip.addFolderContents(source, "", open);
    zip.close();
  };
}

}  // namespace

ui::Task<void> answerArchive(DavRequest& request) {
  const auto& path = request.path;
  std::string name = path.isRoot() ? "files" : path.segments.back();
  std::string inside = request.state.realRoot;
  if (request.throughShare) inside = realPathOf(path.effectiveRoot).value_or(inside);
  // staysInside would accept any resolved path for an empty root, as each begins with "/".
  if (inside.empty()) throw std::runtime_error("the served folder is gone");

  // Declared before the archive's descriptor, so it's destroyed after it: the file is closed
  // first, then removed.
  TempFolder temp;
  std::string pattern = (std::filesystem::temp_directory_path() / "skelvan_zipXXXXXX").string();
  // mkdtemp replaces the six X characters in `pattern` itself, so the name is only usable
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  temp.path = pattern;
  std::string target = temp.path + "/archive.zip";

  co_await onWorker<void>(WorkerPool::shared().offLoop(), archiveJob(path.fsPath, target, inside));

  OwnedFd archive{::open(target.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat status;
  if (archive.fd < 0 || ::fstat(archive.fd, &status) != 0) {
    throw std::runtime_error("archive not written");
  }
  auto headers = oneHeader("Content-Type", "application/zip");
  // Two forms of the name: a plain ASCII one, and the UTF-8 one in percent encoding for clients
  // that understand filename*.
  headers.emplace_back("Content-Disposition", "attachment; filename=\"" + asciiName(name) +
                                                  ".zip\"; filename*=UTF-8''" +
                                                  encodeUriComponent(name + ".zip"));
  // Awaited here so that the descriptor and the temporary folder outlive the sending.
  co_await request.exchange.respondFile(200, std::move(headers), archive.fd, 0,
                                        static_cast<std::uint64_t>(status.st_size));
}

}  // namespace app::webdav
