/*
 * Decides who may talk to the daemon: socketAccessFor resolves the group once, applySocketAccess
 * puts it on the socket file, and peerAllowed compares each peer's kernel-reported credentials
 * with it.
 */
#include "peer_access.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

SocketAccess socketAccessFor(const std::string& group) {
  SocketAccess access;
  access.ownUid = ::geteuid();
  std::vector<char> buf(16384);
  struct group entry {};
  struct group* found = nullptr;
  // An unknown group also returns 0 but leaves found null, so both are checked.
  if (::getgrnam_r(group.c_str(), &entry, buf.data(), buf.size(), &found) == 0 && found) {
    access.haveGroup = true;
    access.gid = found->gr_gid;
  }
  return access;
}

void applySocketAccess(const std::string& socketPath, const SocketAccess& access) {
  // A user id of -1 leaves the owner unchanged.
  if (access.haveGroup) ::chown(socketPath.c_str(), static_cast<uid_t>(-1), access.gid);
  ::chmod(socketPath.c_str(), 0660);
}

bool peerAllowed(int fd, const SocketAccess& access) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Credentials that cannot be read mean refusal.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == 0 || cred.uid == access.ownUid) return true;
  if (!access.haveGroup) return false;
  if (cred.gid == access.gid) return true;
  // The supplementary groups the peer held when it connected.
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      return std::find(groups.begin(), groups.end(), access.gid) != groups.end();
    }
    // On ERANGE size holds the bytes needed: 400 bytes with 4-byte ids enlarge the list from 64 to
    // 100. Requiring growth keeps the loop from repeating without progress.
    if (errno != ERANGE || size / sizeof(gid_t) <= groups.size()) return false;
    groups.resize(size / sizeof(gid_t));
  }
}
