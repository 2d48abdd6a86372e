#pragma once

// Devices in network namespaces of their own, each a child process, for the tests that need a
// network between devices that nothing else on the machine sees.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/loop/future.h"

namespace app::netns_testing {

// One step of a device on its real-time loop; throws when it does not end within the limit.
template <class T>
T run(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit) {
  auto done = ui::start(std::move(task));
  if (!loop.runUntil([&] { return done.isCompleted(); }, limit)) {
    throw std::runtime_error("a step did not end");
  }
  return done.await_resume();
}

struct Child {
  pid_t pid = -1;
  int go = -1;
  int ready = -1;
};

// A child in a new network namespace that runs `device` once the parent says "g". `device`
// gets the pipe ends to talk on and gives the child's exit code.
inline Child startInNamespace(const std::function<int(int toParent, int fromParent)>& device) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    char word = ::unshare(CLONE_NEWNET) == 0 ? 'r' : 'x';
    (void)::write(ready[1], &word, 1);
    if (word != 'r' || ::read(go[0], &word, 1) != 1 || word != 'g') ::_exit(3);
    ::_exit(device(ready[1], go[0]));
  }
  ::close(ready[1]);
  ::close(go[0]);
  char word = 0;
  bool inNamespace = pid > 0 && ::read(ready[0], &word, 1) == 1 && word == 'r';
  if (!inNamespace) {
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    ::close(go[1]);
    ::close(ready[0]);
    return {};
  }
  return {pid, go[1], ready[0]};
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

// Until the namespace holds no address still in duplicate address detection, at most 5 s:
// libnice's gathering stalls on such addresses.
inline bool addressesSettled(const Child& child) {
  for (int i = 0; i < 100; ++i) {
    if (inNamespaceOf(child.pid, "sh -c 'test -z \"$(ip -6 addr show tentative)\"'")) return true;
    ::usleep(50000);
  }
  return false;
}

// Lets both children start, waits for a word from each (sent once it is ready, or its end),
// then gives both `then`: the children's exit codes, in order.
inline std::pair<int, int> runTogether(Child& one, Child& two, char then) {
  for (auto* child : {&one, &two}) (void)::write(child->go, "g", 1);
  for (auto* child : {&one, &two}) {
    char word = 0;
    (void)::read(child->ready, &word, 1);
    ::close(child->ready);
  }
  for (auto* child : {&one, &two}) {
    (void)::write(child->go, &then, 1);
    ::close(child->go);
  }
  std::pair<int, int> codes{exitCodeOf(one.pid), exitCodeOf(two.pid)};
  one.pid = two.pid = -1;
  return codes;
}

inline void killChild(Child& child) {
  if (child.pid <= 0) return;
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  child.pid = -1;
}

}  // namespace app::netns_testing
