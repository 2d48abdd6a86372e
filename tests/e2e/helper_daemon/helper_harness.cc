/*
 * Runs the helper daemon as a real process, under a temporary prefix or on the system's paths, and
 * talks to it over its Unix socket. Before main, a constructor moves a root test program into a
 * PID namespace; private mounts and a private network are set up on first use, and their error
 * text is remembered. A HelperDaemon prepares its files when constructed, is started by the test,
 * and on destruction checks exit status and stderr and ends leftover engines. A HelperClient sends
 * length-prefixed frames and queues events that arrive ahead of a reply.
 */
#include "helper_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;
// The destructor of HelperDaemon searches the daemon's stderr for these and fails the test if one
// is found.
const char* const kSanitizerMarks[] = {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer",
                                       "runtime error:"};
// The daemon's, then a second instance's.
const char* const kStderrFiles[] = {"daemon.stderr", "second.stderr"};
// Wiped before and after each System daemon, so they may be touched only once the private mounts
// are in place.
const char* const kSystemDirs[] = {"/var/lib/orvandelconnect", "/opt/orvandelconnect",
                                   "/run/skelvan", "/etc/orvandelconnect"};

// Reads errno, so it must be called directly after the call that failed.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Test programs run in parallel, and a daemon ending an orphaned engine with pkill would end
// the engines of the others too: each program runs in a PID namespace of its own. The first
// process there reaps the orphans the daemons leave and ends with the program's status; the
// namespace dies with the process that started it. /proc is mounted again so that the numbers
// the program reads there are its namespace's.
[[gnu::constructor]] void enterPrivatePids() {
  // Unsharing the PID namespace affects only children created later, hence the fork that follows.
  // Without root, or if this fails, the program simply runs on where it is.
  if (::geteuid() != 0 || ::unshare(CLONE_NEWPID) != 0) return;
  const pid_t init = ::fork();
  if (init < 0) return;
  if (init > 0) {
    // The original process only waits and passes the result on. A death by signal is turned into
    // 128 plus its number, so SIGKILL gives 137.
    int status = 0;
    while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A second fork, because the namespace's first process must stay behind to reap while its child
  // becomes the test program.
  const pid_t program = ::fork();
  if (program < 0) ::_exit(127);
  if (program == 0) {
    // Propagation is made private before /proc is mounted; otherwise the new mount could spread to
    // the namespace outside.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      std::perror("private /proc");
      ::_exit(1);
    }
    // Returning from the constructor lets main run, and in this process alone.
    return;
  }
  // Orphans collected here are dropped without a look at their status. When the program itself
  // ends, this process exits too, and the kernel then kills whatever is left in the namespace.
  for (;;) {
    int status = 0;
    const pid_t ended = ::wait(&status);
    if (ended == program) {
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (ended < 0 && errno != EINTR) ::_exit(127);
  }
}

// Returns an empty string on success and otherwise the step that failed. It must run only once per
// program, which systemRootError sees to.
std::string setUpSystemRoot() {
  if (::geteuid() != 0) return "needs root";
  if (::unshare(CLONE_NEWNS) != 0) return errnoText("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return errnoText("make / private");
  }
  // Must come before the overlays, whose upper and work directories are created in this tmpfs.
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return errnoText("tmpfs /run");
  const std::string layers = "/run/.helper-e2e-layers";
  const char* const overlaid[] = {"/opt", "/var", "/etc", "/usr"};
  // Each overlay needs its own upper and work directory on one file system. For i = 1, /var is the
  // lower layer and writes go to /run/.helper-e2e-layers/1/upper, so the machine's own files stay
  // as they are.
  for (size_t i = 0; i < std::size(overlaid); ++i) {
    const std::string upper = layers + "/" + std::to_string(i) + "/upper";
    const std::string work = layers + "/" + std::to_string(i) + "/work";
    fs::create_directories(upper);
    fs::create_directories(work);
    const std::string options =
        std::string("lowerdir=") + overlaid[i] + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", overlaid[i], "overlay", 0, options.c_str()) != 0) {
      return errnoText(std::string("overlay ") + overlaid[i]);
    }
  }
  return "";
}

// Declared ahead because the network set-up builds on the private root and has to report its error
// first.
const std::string& systemRootError();

std::string setUpPrivateNetwork() {
  if (!systemRootError().empty()) return systemRootError();
  if (::unshare(CLONE_NEWNET) != 0) return errnoText("unshare net");
  std::string output;
  if (runProgram({"/usr/sbin/ip", "link", "set", "lo", "up"}, &output) != 0) return output;
  return "";
}

const std::string& systemRootError() {
  // A function-local static runs the set-up on the first call and keeps its result, so later
  // callers get the same error text without mounting again.
  static const std::string error = setUpSystemRoot();
  return error;
}

void installEngines(const std::string& binDir) {
  fs::create_directories(binDir);
  fs::copy_file(HELPER_STANDIN_SINGBOX, binDir + "/sing-box", fs::copy_options::overwrite_existing);
  fs::copy_file(HELPER_STANDIN_XRAY, binDir + "/xray", fs::copy_options::overwrite_existing);
}

// Changes the root separately because the iterator visits only what lies below it. Links are
// changed themselves and not followed, so nothing outside the tree changes owner.
void chownTree(const std::string& root, uid_t uid, gid_t gid) {
  ::chown(root.c_str(), uid, gid);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), uid, gid);
  }
}

// Connects and hangs up at once without sending. Testing for the file would not be enough, as a
// socket file exists from bind on, before connections are accepted.
bool socketAccepts(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

const std::string& privateNetworkError() {
  static const std::string error = setUpPrivateNetwork();
  return error;
}

// Call it only after the private root was set up without error, as it writes to /usr and /run.
void installServerModeTools() {
  // The overlays make these changes private to the test program.
  if (!fs::exists("/usr/sbin/iptables")) {
    fs::create_symlink("/usr/sbin/xtables-nft-multi", "/usr/sbin/iptables");
  }
  fs::copy_file(HELPER_E2E_STANDINS "/systemd-run", "/usr/bin/systemd-run",
                fs::copy_options::overwrite_existing);
  fs::copy_file(HELPER_E2E_STANDINS "/ufw", "/usr/sbin/ufw", fs::copy_options::overwrite_existing);
  // Emptied so that nothing from an earlier call in this program is left there.
  fs::remove_all("/run/standin");
  fs::create_directories("/run/standin");
}

// Runs a program and collects stdout and stderr together. The first argument must be a path, as
// execv does not search PATH. The result is the exit code, 127 if the program could not be
// executed, or -1 if the pipe failed or a signal ended it.
int runProgram(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  // Both ends close on exec, while the copies made by dup2 stay open as the child's output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  // Reads to the end before waiting: a child that fills the pipe would block, and waiting first
  // would then hang. The end is seen because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string modeName(DaemonMode mode) {
  return mode == DaemonMode::Prefixed ? "Prefixed" : "System";
}

// Tests the condition before the clock, so it is tried at least once even with a zero timeout. It
// is not called again after returning true, which matters for conditions that reap a process.
bool waitUntil(const std::function<bool()>& condition, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis(20));
  }
}

// The CONFIG line gives the size in bytes of what follows it: a config of "{}" ends the payload
// with "CONFIG=2", a newline and "{}". The extra lines must come without a final newline, which is
// added here.
std::string startPayload(const std::string& config, const std::string& lines) {
  return "START\nPORT=1080\nOWNER=slot-1\n" + lines + "\nCONFIG=" + std::to_string(config.size()) +
         "\n" + config;
}

// A missing file gives an empty string, so callers can read logs that were not written yet.
std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFileText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string HelperDaemon::unavailableReason(DaemonMode mode) {
  return mode == DaemonMode::System ? systemRootError() : "";
}

HelperDaemon::HelperDaemon(DaemonMode mode) : mode_(mode) {
  char tmpl[] = "/tmp/helper-e2e-XXXXXX";
  // mkdtemp writes the final name into the array. The directory starts out open to its owner only,
  // so it is then opened for a daemon that runs as another user.
  work_ = ::mkdtemp(tmpl);
  ::chmod(work_.c_str(), 0755);
  if (mode_ == DaemonMode::System) {
    // Only ever inside the private namespace: these are the machine's paths otherwise.
    if (!systemRootError().empty()) throw std::runtime_error("no private system root");
    for (const char* dir : kSystemDirs) fs::remove_all(dir);
    installEngines(binDir());
    return;
  }
  prefix_ = work_ + "/root";
  installEngines(binDir());
  uid_ = ::geteuid();
  gid_ = ::getegid();
  if (uid_ == 0) {
    uid_ = gid_ = kNobody;
    // Done after the engines are copied, so that they too belong to the user the daemon will run
    // as.
    chownTree(prefix_, uid_, gid_);
  }
}

// The order matters: the daemon is ended first so that its stderr is complete, and leftover
// engines are killed before the directories go, because their numbers are read from files in
// there.
HelperDaemon::~HelperDaemon() {
  if (running()) {
    const int status = terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "daemon status " << status;
  }
  for (const char* file : kStderrFiles) {
    const std::string stderrText = readFileText(work_ + "/" + file);
    for (const char* mark : kSanitizerMarks) {
      EXPECT_EQ(stderrText.find(mark), std::string::npos) << stderrText;
    }
  }
  killLeftEngines();
  // With an error code the removals don't throw, which in a destructor would end the program.
  std::error_code ec;
  fs::remove_all(work_, ec);
  if (mode_ == DaemonMode::System) {
    for (const char* dir : kSystemDirs) fs::remove_all(dir, ec);
  }
}

// Prepares arguments, environment and log file before the fork, so that the child has only system
// calls left to make. Returns the child's number without waiting for the daemon to be ready.
pid_t HelperDaemon::launch(const std::vector<std::pair<std::string, std::string>>& env,
                           const std::string& errPath) const {
  // Picks out inherited entries that are set anew below, so no name appears twice. The whole name
  // must match: PATH replaces "PATH=/bin" but leaves "PATHS=x" alone.
  const auto replaced = [&](const char* entry) {
    const std::string_view text(entry);
    if (text.rfind("SKELVAN_HELPER_ROOT=", 0) == 0) return true;
    for (const auto& [name, value] : env) {
      if (text.size() > name.size() && text.rfind(name, 0) == 0 && text[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) envStrings.emplace_back(*e);
  }
  // A root daemon must ignore the prefix, so System mode sets one too.
  envStrings.push_back("SKELVAN_HELPER_ROOT=" + (mode_ == DaemonMode::System ? work_ : prefix_));
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  // The pointers refer into envStrings, so that vector must not change from here on.
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(HELPER_DAEMON_PATH), nullptr};
  // Appending keeps the output of earlier starts, so the destructor's search covers a restarted
  // daemon as well.
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const bool dropPrivileges = mode_ == DaemonMode::Prefixed && ::geteuid() == 0;

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errFd, STDERR_FILENO);
    // Set while the child may still be root, as raising a hard limit needs that. The exit codes
    // 121, 120 and 127 tell a failed limit, user switch and exec apart.
    if (descriptorLimit_ && ::setrlimit(RLIMIT_NOFILE, &*descriptorLimit_) != 0) ::_exit(121);
    if (dropPrivileges && (::setgroups(groups_.size(), groups_.data()) != 0 ||
                           ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
      ::_exit(120);
    }
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(errFd);
  return pid;
}

void HelperDaemon::start(const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string errPath = work_ + "/" + kStderrFiles[0];
  pid_ = launch(env, errPath);
  ASSERT_GT(pid_, 0);
  const bool up = waitUntil(
      [&] {
        // Reaps a daemon that ended early. Returning true stops the wait at once, and the cleared
        // pid_ makes the assertion below fail with the daemon's stderr instead of after 20
        // seconds.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return true;
        }
        return socketAccepts(socketPath());
      },
      Millis(20000));
  ASSERT_TRUE(up && pid_ > 0) << "daemon did not come up: " << readFileText(errPath);
}

// Starts a second instance while the first may be running and expects it to end by itself. Its
// number is not stored in pid_, so the first daemon stays the one that terminate ends.
HelperDaemon::Ended HelperDaemon::runAnother() {
  const std::string errPath = work_ + "/" + kStderrFiles[1];
  const pid_t pid = launch({}, errPath);
  Ended ended;
  if (!waitUntil([&] { return ::waitpid(pid, &ended.status, WNOHANG) == pid; }, Millis(20000))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &ended.status, 0);
    ADD_FAILURE() << "the second daemon kept running";
  }
  ended.stderrText = readFileText(errPath);
  return ended;
}

// Returns the raw wait status, to be read with WIFEXITED and the like, or -1 if no daemon is
// running. After 20 seconds it kills the daemon and records a failure.
int HelperDaemon::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = -1;
  const bool ended =
      waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, Millis(20000));
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    ADD_FAILURE() << "daemon ignored SIGTERM";
  }
  // The process has been reaped and its number may be reused, so it must not be signalled again.
  pid_ = -1;
  return status;
}

std::vector<std::string> HelperDaemon::engineEvents(const std::string& program) const {
  std::vector<std::string> lines;
  std::istringstream in(readFileText(dataDir() + "/" + program + ".events"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last start line wins: after "start 41" and "start 57" the result is 57. Without one it is
// -1. The process may have ended since.
pid_t HelperDaemon::enginePid(const std::string& program) const {
  pid_t pid = -1;
  for (const std::string& line : engineEvents(program)) {
    if (line.rfind("start ", 0) == 0) pid = std::stoi(line.substr(6));
  }
  return pid;
}

void HelperDaemon::removeEngines() {
  fs::remove(binDir() + "/sing-box");
  fs::remove(binDir() + "/xray");
}

void HelperDaemon::placeFile(const std::string& path, const std::string& text) {
  writeFileText(path, text);
  // A file just written by a root test belongs to root, as do new directories, so the tree is
  // handed to the daemon's user again.
  if (mode_ == DaemonMode::Prefixed) chownTree(prefix_, uid_, gid_);
}

void HelperDaemon::killLeftEngines() {
  for (const char* program : {"sing-box", "xray"}) {
    for (const std::string& line : engineEvents(program)) {
      if (line.rfind("start ", 0) != 0) continue;
      const pid_t pid = std::stoi(line.substr(6));
      // A number from the file may belong to another process by now, so it is killed only if its
      // command line names this daemon's engine directory. An ended process reads as empty and is
      // skipped.
      if (readFileText("/proc/" + std::to_string(pid) + "/cmdline").find(binDir()) !=
          std::string::npos) {
        ::kill(pid, SIGKILL);
      }
    }
  }
}

HelperClient::HelperClient(const std::string& socketPath) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // A failed connect leaves fd_ at -1, which sendRaw and fill check for.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

HelperClient::~HelperClient() { close(); }

void HelperClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A send may take only part of the bytes, so it repeats from where it stopped. It gives up quietly
// on an error, since the daemon may close first, and no SIGPIPE is raised.
void HelperClient::sendRaw(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Closes only the sending direction, so replies can still be read.
void HelperClient::finishSending() { ::shutdown(fd_, SHUT_WR); }

void HelperClient::sendFrame(const std::string& payload) {
  std::string frame(4, '\0');
  const auto size = static_cast<uint32_t>(payload.size());
  // Lowest byte first: a payload of 300 bytes gets the prefix 2c 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  sendRaw(frame + payload);
}

// Reads until the buffer holds at least the given size. It may hold more, and the surplus is the
// start of the next frame. False means timeout, end or error, and bytes already read are kept.
bool HelperClient::fill(size_t size, Clock::time_point deadline) {
  while (buffer_.size() < size) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    if (left <= 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// Header and payload share one deadline. Nothing is removed from the buffer until the frame is
// complete, so a call after a timeout picks up where this one stopped.
std::optional<std::string> HelperClient::readFrame(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!fill(4, deadline)) return std::nullopt;
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
  if (!fill(4 + size, deadline)) return std::nullopt;
  std::string payload = buffer_.substr(4, size);
  buffer_.erase(0, 4 + size);
  return payload;
}

// Returns the first frame that is not an event. Events met on the way are queued for nextEvent
// without their "EV" line, and each frame gets the full timeout anew.
std::optional<std::string> HelperClient::request(const std::string& payload, Millis timeout) {
  sendFrame(payload);
  for (;;) {
    std::optional<std::string> frame = readFrame(timeout);
    if (!frame || frame->rfind("EV\n", 0) != 0) return frame;
    events_.push_back(frame->substr(3));
  }
}

// Queued events come first, oldest first; the socket is read only when there are none. A reply at
// this point is a test failure and is dropped.
std::optional<std::string> HelperClient::nextEvent(Millis timeout) {
  if (events_.empty()) {
    std::optional<std::string> frame = readFrame(timeout);
    if (!frame) return std::nullopt;
    if (frame->rfind("EV\n", 0) != 0) {
      ADD_FAILURE() << "unexpected reply while waiting for an event: " << *frame;
      return std::nullopt;
    }
    return frame->substr(3);
  }
  std::string event = events_.front();
  events_.pop_front();
  return event;
}

// Counts what waits in the kernel, not what fill has already moved to buffer_.
int HelperClient::queuedBytes() const {
  int queued = 0;
  ::ioctl(fd_, FIONREAD, &queued);
  return queued;
}

// Asks only for the hang-up, so unread data does not end the wait, and nothing is consumed.
bool HelperClient::hungUpUnread(Millis timeout) {
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 &&
         (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// Bytes already buffered mean that something was received, so the answer is then false.
bool HelperClient::closedWithoutReply(Millis timeout) {
  if (fd_ < 0 || !buffer_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  const ssize_t n = ::recv(fd_, &byte, 1, 0);
  // A close shows as 0 bytes, or as a reset if the daemon closed with our data still unread.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}
