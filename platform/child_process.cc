/*
 * Starts a program with a pipe for its error output and, if asked, one for its input, then follows
 * it through a pidfd on the loop. The constructor begins a chain of waits that gathers error text;
 * exited and endsWithin suspend on the pidfd, and reap turns the end into a stored status. State
 * sits in a shared Impl, which pending handlers and suspended waits keep alive after the object
 * goes. Once status is set, the pid is released and must not be signalled or waited for again.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <coroutine>
#include <optional>
#include <system_error>

#include "platform/spawn_program.h"
#include "ui/loop/asio_access.h"

namespace platform {

struct ChildProcess::Impl {
  explicit Impl(ui::Loop& l) : loop(l), ending(ui::ioContext(l)), errors(ui::ioContext(l)) {}
  ui::Loop& loop;
  // The pidfd: readable once the program has ended.
  boost::asio::posix::stream_descriptor ending;
  boost::asio::posix::stream_descriptor errors;
  int input = -1;
  pid_t pid = -1;
  std::optional<int> status;
  // A wait's limit passed.
  bool late = false;
  std::string errorText;
  std::size_t errorLimit = 0;

  // Collects the exit status without blocking. Repeated calls are fine: once status is set it
  // returns at once, as a second waitpid would find no such child. An exit with code 3 gives 3; an
  // end by SIGKILL, signal 9, gives 128 + 9 = 137.
  void reap() {
    if (status) return;
    int raw = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    // waitpid gives 0 while the program still runs, and status then stays empty.
    if (got != pid) return;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // What it wrote before it ended is in the pipe already: kept before anyone asks for it.
    drainErrors();
  }

  // Reads what the pipe holds; true once it has ended.
  bool drainErrors() {
    if (!errors.is_open()) return true;
    std::array<char, 4096> piece;
    for (;;) {
      ssize_t n = ::read(errors.native_handle(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means the pipe is empty but still open, so the caller waits again; another error
      // counts as its end.
      if (n < 0) return errno != EAGAIN;
      if (n == 0) return true;
      // The length is tested before the append: with a limit of 5000, two full pieces give 4096
      // and then 8192 bytes, and a third is dropped. A limit of 0 keeps nothing. Reading goes on
      // past the limit, since a full pipe would block the program.
      if (errorText.size() < errorLimit)
        errorText.append(piece.data(), static_cast<std::size_t>(n));
    }
  }
};

namespace {

// Waits for the pipe, then reads it in place: what the program wrote stays in the pipe until
// it is kept, so a read after its end finds all of it.
void readErrors(const std::shared_ptr<ChildProcess::Impl>& impl) {
  impl->errors.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [impl](boost::system::error_code error) {
                            if (error || impl->drainErrors()) return;
                            readErrors(impl);
                          });
}

struct Ended {
  std::shared_ptr<ChildProcess::Impl> impl;
  // Reaping first spares a program that has already ended the suspension.
  bool await_ready() {
    impl->reap();
    return impl->status.has_value();
  }
  void await_suspend(std::coroutine_handle<> handle) {
    impl->ending.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                            [impl = impl, handle](boost::system::error_code error) {
                              // Closed: the object and its awaiter are going.
                              if (error == boost::asio::error::operation_aborted && !impl->late) {
                                return;
                              }
                              impl->loop.dispatch([handle] { handle.resume(); });
                            });
  }
  // After an expired limit there may be nothing to reap, so callers test status again.
  void await_resume() { impl->reap(); }
};

std::system_error failure(int error, const std::string& what) {
  return std::system_error(error, std::system_category(), what);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options)
    : impl_(std::make_shared<Impl>(ui::Loop::current())) {
  impl_->errorLimit = options.errorLimit;
  int in[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (options.input && ::pipe2(in, O_CLOEXEC) != 0) throw failure(errno, "pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    if (in[0] >= 0) ::close(in[0]), ::close(in[1]);
    throw failure(errno, "pipe");
  }
  try {
    impl_->pid = spawnProgram(argv, {options.input ? in[0] : -1, -1, err[1]});
  } catch (const std::system_error&) {
    for (int fd : {in[0], in[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
  ::close(err[1]);
  // The child's ends are closed on this side. An open err[1] would keep the error pipe from
  // reaching its end, and an open in[0] would keep writes from failing once the program is gone.
  if (options.input) ::close(in[0]);
  impl_->input = options.input ? in[1] : -1;
  // Only our end: the program's error output stays blocking as programs expect.
  ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);
  impl_->errors.assign(err[0]);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, impl_->pid, 0));
  // The destructor does not run when the constructor throws, so the program is killed and reaped
  // here.
  if (pidfd < 0) {
    int error = errno;
    ::kill(impl_->pid, SIGKILL);
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    impl_->status = 128 + SIGKILL;
    throw failure(error, "pidfd_open");
  }
  impl_->ending.assign(pidfd);
  readErrors(impl_);
}

ChildProcess::~ChildProcess() {
  boost::system::error_code ignored;
  // Closing ends the pending waits with operation_aborted, and their handlers then let go of Impl.
  impl_->errors.close(ignored);
  impl_->ending.close(ignored);
  if (impl_->input >= 0) ::close(impl_->input);
  // A reaped pid may already belong to another process, so only an unreaped one is killed.
  if (!impl_->status) {
    ::kill(impl_->pid, SIGKILL);
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

ui::Task<int> ChildProcess::exited() {
  // The copy lives in the coroutine frame and keeps Impl valid across suspensions.
  auto impl = impl_;
  // Named: g++ 12 destroys the temporaries of a co_await expression twice.
  while (!impl->status) {
    Ended ended{impl};
    co_await ended;
  }
  co_return *impl->status;
}

ui::Task<bool> ChildProcess::endsWithin(ui::Duration limit) {
  auto impl = impl_;
  // The timer holds Impl weakly, so a long limit does not prolong its life.
  std::weak_ptr<Impl> weak = impl;
  impl->late = false;
  const auto timer = impl->loop.addTimer(limit, [weak] {
    if (auto waiting = weak.lock()) {
      waiting->late = true;
      waiting->ending.cancel();
    }
  });
  while (!impl->status && !impl->late) {
    Ended ended{impl};
    co_await ended;
  }
  impl->loop.cancelTimer(timer);
  impl->late = false;
  // Read from status, not from late: a program that ended just as the limit passed still counts as
  // ended.
  co_return impl->status.has_value();
}

bool ChildProcess::running() const {
  impl_->reap();
  return !impl_->status;
}

void ChildProcess::signal(int number) {
  // running reaps first; if the program is still unreaped, its pid cannot have passed to another
  // process.
  if (running()) ::kill(impl_->pid, number);
}

bool ChildProcess::writeAndClose(std::string_view bytes) {
  if (impl_->input < 0) return false;
  // A program that has gone must not take the app down with SIGPIPE.
  sigset_t pipeOnly;
  sigset_t before;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // While blocked in this thread, a SIGPIPE raised by write stays pending and write reports EPIPE.
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
  bool ok = true;
  bool brokenPipe = false;
  // A write may take only part: of 100 bytes with 60 taken, the next round offers 40. The
  // descriptor is blocking, so a full pipe makes this wait for the program to read.
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(impl_->input, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    if (!ok) brokenPipe = n < 0 && errno == EPIPE;
  }
  ::close(impl_->input);
  impl_->input = -1;
  // The pending signal is consumed before the old mask returns, or it would be delivered then. The
  // zero timeout avoids waiting if none is pending.
  if (brokenPipe) {
    const timespec now{};
    while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

const std::string& ChildProcess::errorOutput() const { return impl_->errorText; }

}  // namespace platform
