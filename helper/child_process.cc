#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Everything the child needs is built before the fork: between fork and exec only
// async-signal-safe calls are made.
struct ExecImage {
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecImage(const ChildSpec& spec) {
    for (char** e = environ; *e != nullptr; ++e) {
      bool replaced = false;
      for (const auto& [name, value] : spec.env) {
        replaced = replaced ||
                   (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
      }
      if (!replaced) envStrings.emplace_back(*e);
    }
    for (const auto& [name, value] : spec.env) envStrings.push_back(name + "=" + value);
    for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

// The daemon blocks its termination signals and ignores SIGPIPE; an engine must not inherit
// either, or it would never see the SIGTERM that stops it.
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

// A child that cannot run the program writes its errno to `failFd` (close-on-exec, so a
// successful exec leaves the pipe empty) and ends with status 127.
pid_t forkAndExec(const ExecImage& image, const ChildSpec& spec, int outFd, int errFd,
                  int failFd = -1) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  resetSignals();
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  if (spec.workDir.empty() || ::chdir(spec.workDir.c_str()) == 0) {
    ::execve(image.argv[0], image.argv.data(), image.envp.data());
  }
  const int error = errno;
  if (failFd >= 0) {
    ssize_t written = ::write(failFd, &error, sizeof error);
    static_cast<void>(written);  // nobody is left to tell when this fails too
  }
  ::_exit(127);
}

// The errno the child sent before it gave up, or 0 once its exec succeeded.
int execFailure(int failFd) {
  int error = 0;
  ssize_t n;
  do {
    n = ::read(failFd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(failFd);
  return n == ssize_t(sizeof error) ? error : 0;
}

int openDevNull() { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }

}  // namespace

bool spawnWithPipe(const ChildSpec& spec, pid_t& pid, int& readFd, std::string* why) {
  const ExecImage image(spec);
  int fds[2];
  int fail[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  if (::pipe2(fail, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  const int devNull = spec.stderrToPipe ? -1 : openDevNull();
  pid = forkAndExec(image, spec, fds[1], spec.stderrToPipe ? fds[1] : devNull, fail[1]);
  if (devNull >= 0) ::close(devNull);
  ::close(fds[1]);
  ::close(fail[1]);
  const int error = pid < 0 ? errno : execFailure(fail[0]);
  if (pid < 0) ::close(fail[0]);
  if (pid < 0 || error != 0) {
    if (pid > 0) waitForChild(pid);
    ::close(fds[0]);
    if (why) *why = std::strerror(error);
    return false;
  }
  readFd = fds[0];
  return true;
}

std::string readToEnd(int fd) {
  std::string out;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

int waitForChild(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

std::string runCapture(const std::vector<std::string>& argv) {
  pid_t pid;
  int fd;
  if (!spawnWithPipe({.argv = argv, .stderrToPipe = false}, pid, fd)) return "";
  std::string out = readToEnd(fd);
  waitForChild(pid);
  return out;
}

int runWithOutput(const std::vector<std::string>& argv, std::string& output) {
  pid_t pid;
  int fd;
  if (!spawnWithPipe({.argv = argv}, pid, fd)) return -1;
  output = readToEnd(fd);
  return waitForChild(pid);
}

int runQuiet(const std::vector<std::string>& argv) {
  const ChildSpec spec{.argv = argv};
  const ExecImage image(spec);
  const int devNull = openDevNull();
  const pid_t pid = forkAndExec(image, spec, devNull, devNull);
  if (devNull >= 0) ::close(devNull);
  return pid < 0 ? -1 : waitForChild(pid);
}
