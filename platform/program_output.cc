/*
 * Starts a program with its standard output on a pipe and lets coroutines wait for that pipe on
 * the loop. The constructor makes the pipe, spawns the program and gives the read end to Asio.
 * Each read suspends until Asio reports data, an end or an error, and the destructor kills the
 * program and waits for it.
 */
#include "platform/program_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <coroutine>
#include <system_error>

#include "platform/spawn_program.h"
#include "ui/loop/asio_access.h"

namespace platform {

struct ProgramOutput::Impl {
  explicit Impl(ui::Loop& l) : loop(l), pipe(ui::ioContext(l)) {}
  ui::Loop& loop;
  boost::asio::posix::stream_descriptor pipe;
  // A constructor that throws skips the destructor, so this starting value does not reach kill,
  // where -1 would address every process the caller may signal.
  pid_t pid = -1;
};

namespace {

struct ReadSome {
  ProgramOutput::Impl* impl;
  std::span<char> into;
  boost::system::error_code error{};
  std::size_t bytes = 0;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    impl->pipe.async_read_some(
        boost::asio::buffer(into.data(), into.size()),
        [this, handle, loop = &impl->loop](boost::system::error_code e, std::size_t n) {
          error = e;
          bytes = n;
          loop->dispatch([handle] { handle.resume(); });
        });
  }
  ReadSome& await_resume() { return *this; }
};

}  // namespace

ProgramOutput::ProgramOutput(const std::vector<std::string>& argv)
    : impl_(std::make_unique<Impl>(ui::Loop::current())) {
  // fds[0] is the read end, fds[1] the write end. O_CLOEXEC keeps the program from inheriting
  // stray copies of them.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe");
  try {
    impl_->pid = spawnProgram(argv, {-1, fds[1], -1});
  } catch (const std::system_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  // The write end was closed on this side first: while any copy of it stays open, the pipe does
  // not report its end.
  impl_->pipe.assign(fds[0]);
}

ProgramOutput::~ProgramOutput() {
  boost::system::error_code ignored;
  impl_->pipe.close(ignored);
  ::kill(impl_->pid, SIGKILL);
  // Without the kill this wait would last as long as the program runs. A signal can interrupt it,
  // so EINTR tries again.
  while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

ui::Task<std::size_t> ProgramOutput::read(std::span<char> into) {
  auto& done = co_await ReadSome{impl_.get(), into};
  if (done.error == boost::asio::error::eof) co_return 0;
  if (done.error) throw std::system_error(done.error.value(), std::system_category(), "read");
  co_return done.bytes;
}

}  // namespace platform
