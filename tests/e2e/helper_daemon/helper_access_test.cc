// Who may use the daemon's socket: root, members of the installation's group, and a prefixed
// daemon's own user. Peers are real processes with switched credentials (root only).
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "helper_harness.h"

namespace {

// Used as user and as group number, so that the peer shares neither with the daemon unless a case
// adds a group.
constexpr uid_t kOutsider = 65533;
// The first test names this group "users" in the daemon's configuration but switches peers by
// number, so the system's group file must map that name to 100.
constexpr gid_t kUsersGid = 100;

// The values double as exit codes of the probing child, which is how a result gets back to the
// test. A new outcome must fit into an exit status.
enum Outcome { kServed = 0, kNoConnect = 3, kRefused = 2, kUnexpected = 4 };

// Connects as the given user from a child process. A peer expected to be refused sends
// nothing and waits for the daemon to close; any other sends STATUS and waits for the reply.
Outcome probeAs(const std::string& socketPath, uid_t uid, gid_t gid,
                const std::vector<gid_t>& groups, bool expectRefused) {
  // Four length bytes, lowest first, holding 6, then the six letters of STATUS: 10 bytes in all.
  // The explicit count is needed because the zero bytes would otherwise end the string.
  const std::string frame = std::string("\x06\x00\x00\x00STATUS", 10);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups and gid must be switched before the uid, because a process that has given up root may
    // no longer change them.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0) {
      ::_exit(kUnexpected);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Kept apart from kRefused: a failed connect means that the socket could not be reached, not
    // that the daemon turned the peer away.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(kNoConnect);
    if (!expectRefused && ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) {
      ::_exit(kUnexpected);
    }
    pollfd p{fd, POLLIN, 0};
    // Ten seconds without a reply or a close counts as unexpected, so a silent daemon can't pass
    // for a refusal.
    if (::poll(&p, 1, 10000) != 1) ::_exit(kUnexpected);
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Data counts as served even when a refusal was expected, so a wrongly admitted peer fails the
    // comparison.
    if (n > 0) ::_exit(kServed);
    ::_exit(expectRefused ? kRefused : kUnexpected);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : kUnexpected;
}

// One peer and the verdict it should get. The groups replace the child's whole supplementary list,
// so an empty list drops those inherited from the test.
struct PeerCase {
  const char* name;
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
  bool allowed;
};

void expectPeers(const std::string& socketPath, const std::vector<PeerCase>& cases) {
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probeAs(socketPath, c.uid, c.gid, c.groups, !c.allowed),
              c.allowed ? kServed : kRefused);
  }
}

class HelperAccessTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "peers with other users need root";
  }

  // Lets every user reach the socket file, so the daemon's own check is what decides.
  static void openSocketFile(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0666), 0); }
};

TEST_F(HelperAccessTest, PrefixedDaemonAdmitsItsGroupAndItsOwnUser) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  // The groups and the configuration must be in place before start, which passes the groups to the
  // new process.
  daemon.setDaemonGroups({kUsersGid});
  daemon.placeFile(daemon.configPath(), "# socket users\ngroup = users\n");
  daemon.start();
  struct stat st {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kUsersGid);
  // Checked before openSocketFile widens the mode.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  openSocketFile(daemon.socketPath());
  expectPeers(daemon.socketPath(),
              {{"outsider", kOutsider, kOutsider, {}, false},
               {"supplementary member", kOutsider, kOutsider, {kUsersGid}, true},
               {"primary member", kOutsider, kUsersGid, {}, true},
               {"daemon's own user", daemon.daemonUid(), daemon.daemonUid(), {}, true},
               {"root", 0, 0, {}, true}});
}

TEST_F(HelperAccessTest, WithoutTheGroupOnlyRootAndTheOwnUserPass) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  openSocketFile(daemon.socketPath());
  // The first peer has the same credentials as the supplementary member admitted in the test
  // above; only the missing configuration line makes the difference.
  expectPeers(daemon.socketPath(),
              {{"member of another group", kOutsider, kOutsider, {kUsersGid}, false},
               {"daemon's own user", daemon.daemonUid(), daemon.daemonUid(), {}, true},
               {"root", 0, 0, {}, true}});
}

TEST_F(HelperAccessTest, RootDaemonUsesTheSystemSocketWithTheInstalledGroup) {
  const std::string reason = HelperDaemon::unavailableReason(DaemonMode::System);
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Looks upwards from 4242 for a number that no group uses yet.
  gid_t gid = 4242;
  while (::getgrgid(gid) != nullptr) ++gid;
  if (::getgrnam("orvandelconnect") == nullptr) {
    std::ofstream("/etc/group", std::ios::app) << "orvandelconnect:x:" << gid << ":\n";
  }
  // Read back by name, since a group that already existed keeps its own number and the one found
  // above goes unused.
  gid = ::getgrnam("orvandelconnect")->gr_gid;

  HelperDaemon daemon(DaemonMode::System);
  daemon.start();
  ASSERT_EQ(daemon.socketPath(), "/run/skelvan/helper.sock");
  struct stat st {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  openSocketFile(daemon.socketPath());
  expectPeers(daemon.socketPath(), {{"outsider", kOutsider, kOutsider, {}, false},
                                    {"group member", kOutsider, kOutsider, {gid}, true}});
}

}  // namespace
