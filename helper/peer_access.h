#pragma once

#include <sys/types.h>

#include <string>

// Who may use the socket: root, members of the installation's group, and the daemon's own
// user (a non-root daemon under a private root serves its own user).
struct SocketAccess {
  bool haveGroup = false;
  gid_t gid = 0;
  uid_t ownUid = 0;
};

// Without such a group only root and the daemon's own user pass.
SocketAccess socketAccessFor(const std::string& group);

// Mode 0660 and the group on the socket file.
void applySocketAccess(const std::string& socketPath, const SocketAccess& access);

// Read from the peer's credentials before anything is read or sent.
bool peerAllowed(int fd, const SocketAccess& access);
