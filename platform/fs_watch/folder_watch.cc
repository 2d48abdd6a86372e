/*
 * Watches a directory tree with inotify and reports changed paths in batches. The constructor adds
 * a watch for the root and the directories below it, then read and deliver alternate on the loop:
 * one read fills the buffer, deliver maps each event's watch number to a path through dirs, and
 * the listener gets the batch. New directories are watched as their events arrive. The pending
 * read owns a share of Impl, so destruction closes the stream to end the cycle.
 */
#include "platform/fs_watch/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "ui/loop/asio_access.h"

namespace platform {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail for files and links, the root included.
// IN_EXCL_UNLINK silences files that are deleted but still held open.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace

struct FolderWatch::Impl : std::enable_shared_from_this<Impl> {
  Impl(ui::Loop& loop, int fd) : loop(loop), stream(ui::ioContext(loop), fd) {}

  ui::Loop& loop;
  boost::asio::posix::stream_descriptor stream;
  std::unordered_map<int, std::string> dirs;
  Listener onChange;
  std::array<char, 64 * 1024> buffer{};

  // The directory and every directory below it, without following links. Directories that
  // cannot be watched (gone meanwhile, out of watches) are left to the poll.
  bool watchTree(const std::string& dir, std::vector<std::string>* found) {
    // The watch comes before the listing, so an entry made in between is caught by one or the
    // other, and may be reported twice. Only a failure at the top gives false.
    if (!watchOne(dir)) return false;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator
             it(dir, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      if (it->is_symlink(error)) {
        it.disable_recursion_pending();
        continue;
      }
      if (found) found->push_back(it->path().string());
      // Without its own watch a directory is not descended into, though its path is still
      // reported.
      if (it->is_directory(error) && !watchOne(it->path().string())) it.disable_recursion_pending();
    }
    return true;
  }
  bool watchOne(const std::string& dir) {
    int wd = ::inotify_add_watch(stream.native_handle(), dir.c_str(), kMask);
    if (wd < 0) return false;
    // inotify gives the same number for a directory it already watches, so one moved within the
    // tree has its old path replaced here.
    dirs[wd] = dir;
    return true;
  }

  void read() {
    stream.async_read_some(boost::asio::buffer(buffer),
                           [self = shared_from_this()](auto error, std::size_t size) {
                             if (error) return;
                             self->deliver(size);
                             // The next read starts only after deliver, because both use the one
                             // buffer.
                             self->read();
                           });
  }

  void deliver(std::size_t size) {
    std::vector<std::string> paths;
    bool overflow = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // The event length includes the padding of the name. The step is taken before the checks so
      // that each continue lands on the next event.
      at += sizeof(inotify_event) + event->len;
      // Tested before the lookup, since an overflow event belongs to no watch.
      if (event->mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      auto dir = dirs.find(event->wd);
      if (dir == dirs.end()) continue;
      // The kernel has dropped this watch, so its number must not lead to the old path any more.
      if (event->mask & IN_IGNORED) {
        dirs.erase(dir);
        continue;
      }
      // No name means the event concerns the watched directory itself.
      if (event->len == 0) {
        paths.push_back(dir->second);
        continue;
      }
      auto path = dir->second + "/" + event->name;
      paths.push_back(path);
      // What arrives with a new directory before its watch exists is reported with it.
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
        watchTree(path, &paths);
      }
    }
    if (paths.empty() && !overflow) return;
    // A copy: the listener may end the watch, and with it the stored one.
    auto listener = onChange;
    loop.dispatch([&] { listener(paths, overflow); });
  }
};

FolderWatch::FolderWatch(const std::filesystem::path& root, Listener onChange) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  impl_ = std::make_shared<Impl>(ui::Loop::current(), fd);
  impl_->onChange = std::move(onChange);
  if (!impl_->watchTree(root.string(), nullptr)) {
    throw std::system_error(errno, std::generic_category(), "inotify_add_watch");
  }
  impl_->read();
}

FolderWatch::~FolderWatch() {
  // A read that has already completed may still call deliver after this, and then finds a listener
  // that does nothing.
  impl_->onChange = [](const std::vector<std::string>&, bool) {};
  boost::system::error_code ignored;
  impl_->stream.close(ignored);
}

std::size_t FolderWatch::watchedDirectories() const { return impl_->dirs.size(); }

}  // namespace platform
