#include "platform/program_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <coroutine>
#include <system_error>

#include "ui/loop/asio_access.h"

extern char** environ;

namespace platform {

struct ProgramOutput::Impl {
  explicit Impl(ui::Loop& l) : loop(l), pipe(ui::ioContext(l)) {}
  ui::Loop& loop;
  boost::asio::posix::stream_descriptor pipe;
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
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Not even the listening socket or a client's connection may live on in the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Signals as a program expects them, whatever the calling thread holds back or ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int failed = ::posix_spawn(&impl_->pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    throw std::system_error(failed, std::system_category(), "spawn " + argv[0]);
  }
  impl_->pipe.assign(fds[0]);
}

ProgramOutput::~ProgramOutput() {
  boost::system::error_code ignored;
  impl_->pipe.close(ignored);
  ::kill(impl_->pid, SIGKILL);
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
