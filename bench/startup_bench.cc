// Time from exec to the first window mapped, and resident memory 10 s later, of a program given
// on the command line (the real `skelvan`, or `bare_gtk_window` as the reference), under the
// display it is given (scripts/with-session). Runs it `runs` times (the first as the first
// client of the display) and prints one line per run. Usage: startup_bench runs program [args]

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") return status >> value, value;
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int runs = std::atoi(argv[1]);
  for (int run = 0; run < runs; ++run) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execv(argv[2], argv + 2);
      _exit(127);
    }
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    const auto mapped = std::chrono::steady_clock::now();
    XCloseDisplay(display);
    std::this_thread::sleep_until(start + std::chrono::seconds(10));
    const long rss = residentKiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    std::printf("run %d: mapped after %.0f ms, %.1f MiB resident at 10 s\n", run + 1,
                std::chrono::duration<double, std::milli>(mapped - start).count(), rss / 1024.0);
    std::fflush(stdout);
  }
  return 0;
}
