/*
 * Lists an archive's entries and extracts one of them through libarchive. Both operations open the
 * file anew and walk the headers from the start with the same helper, which is why an index from
 * the listing finds the same entry again on extraction. Data goes block by block into a temporary
 * file that takes its final name when complete. The cancel flag is looked at before each header
 * and each data block, and failures leave as exceptions while the owning objects clean up.
 */
#include "app/features/fileserver/viewers/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "app/core/util/free_name.h"
#include "app/core/util/text.h"

namespace app {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The lower-cased ending alone decides which format and filter libarchive may use, so gzip data
// under a plain ".tar" name is not recognized. The owning pointer frees the handle when a throw
// leaves this function.
ArchivePtr openArchive(const std::filesystem::path& path) {
  ArchivePtr a(archive_read_new(), &archive_read_free);
  std::string lower = asciiLowercase(path.filename().string());
  auto endsWith = [&lower](std::initializer_list<std::string_view> ends) {
    for (auto end : ends) {
      if (lower.ends_with(end)) return true;
    }
    return false;
  };
  if (endsWith({".zip"})) {
    archive_read_support_format_zip_seekable(a.get());
  } else if (endsWith({".tar"})) {
    archive_read_support_format_tar(a.get());
  } else if (endsWith({".tar.gz", ".tgz"})) {
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
  } else if (endsWith({".tar.bz2", ".tbz", ".tbz2"})) {
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_bzip2(a.get());
  } else if (endsWith({".tar.xz", ".txz"})) {
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_xz(a.get());
  } else {
    throw ArchiveError("unsupported archive");
  }
  // A zip is read at each entry's header after a seek: small blocks keep a long listing from
  // reading far more than the headers.
  const std::size_t block = endsWith({".zip"}) ? 4 * 1024 : 64 * 1024;
  // libarchive may have no message for a failure, hence the fallback text.
  if (archive_read_open_filename(a.get(), path.c_str(), block) != ARCHIVE_OK) {
    throw ArchiveError(archive_error_string(a.get()) ? archive_error_string(a.get())
                                                     : "cannot open archive");
  }
  return a;
}

// The next header, or none at the end.
archive_entry* nextHeader(archive* a, const std::atomic<bool>& cancelled) {
  if (cancelled) throw ArchiveError("cancelled");
  archive_entry* header = nullptr;
  int r = archive_read_next_header(a, &header);
  if (r == ARCHIVE_EOF) return nullptr;
  // A warning still comes with a usable header, so just the results worse than ARCHIVE_WARN stop
  // the walk. The header belongs to the archive and is reused by the next call, so callers copy
  // what they need.
  if (r < ARCHIVE_WARN) {
    throw ArchiveError(archive_error_string(a) ? archive_error_string(a) : "damaged archive");
  }
  return header;
}

// Removes the half-written file unless told it was kept.
struct PartFile {
  std::filesystem::path path;
  // Set after the rename; a throw before that leaves it false and the destructor deletes the file.
  bool kept = false;
  ~PartFile() {
    if (!kept) ::unlink(path.c_str());
  }
};

// write() may take less than asked: if 4 of 10 bytes go out, the loop goes on with 6 from data +
// 4. A call interrupted by a signal is repeated.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "write");
    data += n;
    size -= std::size_t(n);
  }
}

}  // namespace

std::vector<ArchiveEntry> readArchiveEntries(const std::filesystem::path& path,
                                             const std::atomic<bool>& cancelled) {
  ArchivePtr a = openArchive(path);
  std::vector<ArchiveEntry> entries;
  while (archive_entry* header = nextHeader(a.get(), cancelled)) {
    const char* name = archive_entry_pathname_utf8(header);
    // The UTF-8 form is null when the stored name cannot be converted; the raw name is used then,
    // or an empty one if that is missing as well.
    if (!name) name = archive_entry_pathname(header);
    // A negative size would turn into a huge unsigned number, so it is raised to 0. All kinds but
    // directories count as files. The index is the list's size before the push, so the first entry
    // gets 0.
    entries.push_back({.name = name ? name : "",
                       .size = std::uint64_t(std::max<la_int64_t>(0, archive_entry_size(header))),
                       .isFile = archive_entry_filetype(header) != AE_IFDIR,
                       .index = entries.size()});
  }
  return entries;
}

std::filesystem::path extractArchiveEntry(const std::filesystem::path& path,
                                          const ArchiveEntry& entry,
                                          const std::filesystem::path& dir,
                                          const std::atomic<bool>& cancelled) {
  ArchivePtr a = openArchive(path);
  for (std::size_t i = 0;; ++i) {
    archive_entry* header = nextHeader(a.get(), cancelled);
    if (!header) throw ArchiveError("entry not found");
    // The position selects the entry, since names may repeat: index 2 passes over headers 0 and 1.
    // The entry's name just decides the name of the file written.
    if (i < entry.index) continue;
    const std::string name = extractedFileName(entry.name);
    // Created in the target folder itself, because rename() cannot cross file systems. Mode 0600
    // keeps the content to its owner.
    FreeFile part = createFreeFile(dir, "." + name + ".part", 0600);
    // Takes charge of the file right after its creation, so that a failure in the steps below
    // removes it.
    PartFile file{part.path()};
    const int fd = part.fd();
    const void* block;
    std::size_t size;
    la_int64_t offset;
    for (;;) {
      if (cancelled) throw ArchiveError("cancelled");
      int r = archive_read_data_block(a.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw ArchiveError("damaged entry");
      // Blocks of a sparse entry need not follow one another. If 4096 bytes at 0 are followed by a
      // block at 8192, the seek leaves a gap that reads as zeros.
      if (::lseek(fd, offset, SEEK_SET) < 0) {
        throw std::system_error(errno, std::generic_category(), "seek");
      }
      writeAll(fd, static_cast<const char*>(block), size);
    }
    // Done before the rename, so the final name is not given to content that has yet to reach the
    // disk.
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    std::filesystem::path target = dir / name;
    if (::rename(file.path.c_str(), target.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "rename");
    }
    // The temporary name is no longer this file's, so the cleanup must not delete by it.
    file.kept = true;
    return target;
  }
}

}  // namespace app
