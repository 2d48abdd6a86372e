// The GTK embedder and renderer with a bench core in one process, under the display it is
// given (scripts/with-session): time from process start to the first painted frame, resident
// memory when idle, and frames painted per second while a 5,000-row list scrolls under
// xdotool's wheel. Prints the figures; run from a release build.

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core_entry.h"
#include "ui/gtk/view_widget.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

constexpr int kRows = 5000;
std::atomic<int> highestRowBuilt{0};

// Rows may be built while the main function reads the highest one, hence the atomic. A failed
// exchange loads the current value into seen, so the loop ends once i or something higher is
// stored: building row 10 after row 40 leaves 40.
void benchCore(const app::CoreHost& host) {
  host.view.runApp(
      ui::ListView({.itemCount = kRows,
                    .itemBuilder =
                        [](ui::BuildContext&, int i) {
                          int seen = highestRowBuilt.load();
                          while (i > seen && !highestRowBuilt.compare_exchange_weak(seen, i)) {
                          }
                          return ui::ListTile(
                              {.leading = ui::Icon({.name = "wifi"}),
                               .title = ui::Text("Server " + std::to_string(i)),
                               .subtitle = ui::Text("Latency " + std::to_string(i % 300) + " ms"),
                               .onTap = [] {}});
                        },
                    .itemExtent = 72}));
}

// Seconds since the process started, from /proc (clock-tick resolution).
double sinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so counting starts after the last ")". Skipping that and the space lands on field 3, and the
  // twentieth read leaves field 22. At 100 ticks a second, a start of 250 is 2.5 s after boot.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: start time in ticks after boot
  double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  return uptime - started;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // Without a VmRSS line the figure is 0, not an error.
  return 0;
}

struct Bench {
  GtkWidget* window = nullptr;
  int paints = 0;
  bool firstPainted = false;
  double firstFrame = 0;
};

// Runs after each paint of the window's frame clock. The start time is taken here, once, so it
// includes the paint itself and not just the arrival of the view's first frame.
void afterPaint(GdkFrameClock*, Bench* bench) {
  ++bench->paints;
  if (!bench->firstPainted) {
    bench->firstPainted = true;
    bench->firstFrame = sinceProcessStart();
  }
}

// Iterates without blocking, so the deadline is checked even when no event comes; a blocking
// iteration on an idle window could overrun it.
void runFor(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Bench bench;
  bench.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(bench.window), "gtk bench");
  gtk_window_set_default_size(GTK_WINDOW(bench.window), 1280, 720);
  SkelvanProject project;
  project.entry = benchCore;
  SkelvanView* view = skelvan_view_new(project);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(bench.window), GTK_WIDGET(view));
  // The window stays hidden until the view reports its first frame. Showing it comes before asking
  // for the frame clock, since a widget has one only once realized. The swapped connection passes
  // the Bench as the handler's first argument.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(+[](Bench* b) {
                             gtk_widget_show(b->window);
                             g_signal_connect(gtk_widget_get_frame_clock(b->window), "after-paint",
                                              G_CALLBACK(afterPaint), b);
                           }),
                           &bench);
  // Realizing also realizes the parents, so the view has its GDK window while the toplevel is
  // still hidden; the loop below then waits for the handlers above.
  gtk_widget_realize(GTK_WIDGET(view));
  while (!bench.firstPainted) g_main_context_iteration(nullptr, TRUE);
  std::printf("start to first frame: %.0f ms\n", bench.firstFrame * 1000);

  runFor(2);
  std::printf("idle resident memory: %.1f MiB\n", residentKiB() / 1024.0);

  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(bench.window), &x, &y);
  // The pointer goes to the middle of the 1280 by 720 window, so the wheel events reach the list.
  // Button 5 is wheel down, and 400 clicks 10 ms apart last about 4 s.
  std::string command = "xdotool mousemove --sync " + std::to_string(x + 640) + " " +
                        std::to_string(y + 360) + " click --repeat 400 --delay 10 5";
  GPid pid;
  char* args[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command.data(), nullptr};
  bool done = false;
  // The child watch below needs the child left unreaped, or its exit could not be collected.
  g_spawn_async(nullptr, args, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr);
  g_child_watch_add(
      pid, [](GPid, gint, gpointer d) { *static_cast<bool*>(d) = true; }, &done);
  // Paints from start-up and the idle wait are subtracted: 240 further paints in 4 s print as 60
  // frames/s.
  int paintsBefore = bench.paints;
  auto start = std::chrono::steady_clock::now();
  while (!done) g_main_context_iteration(nullptr, TRUE);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("scrolling: %.0f frames/s over %.1f s (rows built up to %d of %d)\n",
              (bench.paints - paintsBefore) / seconds, seconds, highestRowBuilt.load(), kRows);
  gtk_widget_destroy(bench.window);
  return 0;
}
