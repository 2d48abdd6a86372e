/*
 * Gives keyring tests their surroundings: shell commands with captured output, a keyring daemon
 * started through them, and a thread turning its own GLib context. Work enters that thread through
 * post(), and the destructor uses the same way to stop it.
 */
#include "runner/plugins/secret_store/keyring_session.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace runner::testing {

// Captures standard output only. The status is -1 when no pipe could be opened, otherwise the raw
// wait status from pclose, so compare it with 0 rather than with an exit code.
ShellResult sh(const std::string& command) {
  ShellResult result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

bool onPrivateBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// The static keeps the first outcome, failure included, so later calls never try again.
bool startUnlockedKeyring() {
  static const bool started = [] {
    return sh("echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null")
               .status == 0;
  }();
  return started;
}

// The thread is the last member because it uses the context and the loop as soon as it starts.
struct GlibThread::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread{[this] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  }};
};

GlibThread::GlibThread() : impl_(std::make_unique<Impl>()) {}

GlibThread::~GlibThread() {
  // Quit from inside the loop, so that a loop not yet running cannot miss it.
  post([loop = impl_->loop] { g_main_loop_quit(loop); });
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

// The function moves to the heap and is deleted by the destroy notify after its single run. Called
// on the loop's own thread, it runs before post() returns.
void GlibThread::post(std::function<void()> fn) {
  g_main_context_invoke_full(
      impl_->context, G_PRIORITY_DEFAULT,
      +[](gpointer held) {
        (*static_cast<std::function<void()>*>(held))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer held) { delete static_cast<std::function<void()>*>(held); });
}

}  // namespace runner::testing
