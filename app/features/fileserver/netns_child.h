#pragma once

// Child processes of a namespace test, each in a network namespace of its own, and the
// commands the test runs inside their namespaces.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace netns_testing {

struct Child {
  pid_t pid = -1;
  // The test's ends of the two pipes.
  int toChild = -1;
  int fromChild = -1;
};

// Forks a child that enters a new network namespace and then runs body(from test, to test),
// exiting with its result. A child that could not enter one is reaped and none is given.
inline Child forkIntoNetns(const std::function<int(int in, int out)>& body) {
  int up[2], down[2];
  if (::pipe(up) != 0) return {};
  if (::pipe(down) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return {};
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    char word = ::unshare(CLONE_NEWNET) == 0 ? 'r' : 'x';
    if (::write(up[1], &word, 1) != 1 || word != 'r') ::_exit(3);
    ::_exit(body(down[0], up[1]));
  }
  ::close(up[1]);
  ::close(down[0]);
  char word = 0;
  if (pid > 0 && ::read(up[0], &word, 1) == 1 && word == 'r') return {pid, down[1], up[0]};
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  ::close(up[0]);
  ::close(down[1]);
  return {};
}

inline void kill(Child& child) {
  if (child.pid > 0) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
  if (child.toChild >= 0) ::close(child.toChild);
  if (child.fromChild >= 0) ::close(child.fromChild);
  child = {};
}

inline bool inNamespaceOf(pid_t pid, const std::string& command) {
  auto line = "nsenter -t " + std::to_string(pid) + " -n " + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

inline int exitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two namespaces joined by a veth pair: 10.77.0.1 on `first`, 10.77.0.2 on `second`.
inline bool joinByVeth(const Child& first, const Child& second, const std::string& name) {
  auto one = name + "1", two = name + "2";
  return inNamespaceOf(first.pid, "ip link add " + one + " type veth peer name " + two + " netns " +
                                      std::to_string(second.pid)) &&
         inNamespaceOf(first.pid, "ip addr add 10.77.0.1/24 dev " + one) &&
         inNamespaceOf(first.pid, "ip link set " + one + " up") &&
         inNamespaceOf(first.pid, "ip link set lo up") &&
         inNamespaceOf(second.pid, "ip addr add 10.77.0.2/24 dev " + two) &&
         inNamespaceOf(second.pid, "ip link set " + two + " up") &&
         inNamespaceOf(second.pid, "ip link set lo up");
}

// Until every link of the namespace but loopback reports its carrier, at most 5 s. The kernel
// tells a new link's carrier up to a second after the link is set up, and until then libnice
// finds no address on it: a gathering started meanwhile finds no candidate at all and never
// ends.
inline bool linksRunning(const Child& child) {
  for (int i = 0; i < 100; ++i) {
    if (inNamespaceOf(child.pid,
                      "sh -c '! ip -o link show | grep -v LOOPBACK | grep -qv \"state UP\"'")) {
      return true;
    }
    ::usleep(50000);
  }
  return false;
}

// Lets both children start with "g", waits for a word from each (sent once it is ready, or its
// end), then gives both `then`: the children's exit codes, in order.
inline std::pair<int, int> runTogether(Child& one, Child& two, char then) {
  for (auto* child : {&one, &two}) (void)::write(child->toChild, "g", 1);
  for (auto* child : {&one, &two}) {
    char word = 0;
    (void)::read(child->fromChild, &word, 1);
  }
  for (auto* child : {&one, &two}) (void)::write(child->toChild, &then, 1);
  std::pair<int, int> codes{exitCodeOf(one.pid), exitCodeOf(two.pid)};
  one.pid = two.pid = -1;
  return codes;
}

}  // namespace netns_testing
