#pragma once

#include <unistd.h>

namespace app::webdav {

// An open file descriptor, closed when it goes.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace app::webdav
