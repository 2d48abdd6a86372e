// The embedder under a stream of 1,000 state changes per second (a progress bar and its
// text), in a real window under the display it is given (scripts/with-session): frames painted
// per second, updates the renderer applied, how late the GTK main loop runs a 5 ms timer, and
// how long a key takes from GTK to the core and back on screen. Prints the figures; run from a
// release build.

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core_entry.h"
#include "ui/focus/shortcuts.h"
#include "ui/gtk/view_widget.h"
#include "ui/loop/loop.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> changes{0};
std::atomic<long> frames{0};

// Counts to itself every millisecond; a key press shows as "key N".
class Progress : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ProgressState : public ui::State<Progress> {
 public:
  void initState() override {
    timer_ = ui::Loop::current().addPeriodicTimer(std::chrono::milliseconds(1), [this] {
      setState([this] { ++count_; });
      ++changes;
    });
    ++frames;
  }
  void dispose() override { ui::Loop::current().cancelTimer(timer_); }
  ui::WidgetPtr build(ui::BuildContext&) override {
    return ui::focus(
        {.child = ui::Column({ui::Text("progress " + std::to_string(count_)),
                              ui::LinearProgressIndicator({.value = (count_ % 1000) / 1000.0}),
                              ui::Text("key " + std::to_string(keys_))}),
         .onKeyEvent =
             [this](ui::FocusNode&, const ui::KeyEvent& event) {
               if (event.kind == ui::KeyEventKind::down) setState([this] { ++keys_; });
               return ui::KeyResult::handled;
             },
         .autofocus = true});
  }

 private:
  ui::Loop::TimerId timer_ = 0;
  long count_ = 0;
  long keys_ = 0;
};

std::unique_ptr<ui::StateBase> Progress::createState() const {
  return std::make_unique<ProgressState>();
}

void benchCore(const app::CoreHost& host) { host.view.runApp(ui::make<Progress>()); }

// The text of the first label in the tree that starts with `prefix`.
std::string labelText(GtkWidget* widget, const std::string& prefix) {
  if (GTK_IS_LABEL(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (text.rfind(prefix, 0) == 0) return text;
  }
  std::string found;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && found.empty(); c = c->next)
      found = labelText(GTK_WIDGET(c->data), prefix);
    g_list_free(children);
  }
  return found;
}

struct Bench {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  long paints = 0;
  // A key sent at `keySent` is answered once "key N" shows in a painted frame.
  std::string awaitedKey;
  Clock::time_point keySent;
  std::vector<double> keyLatencies;
  std::vector<double> timerLateness;
  Clock::time_point timerDue;
};

void afterPaint(GdkFrameClock*, Bench* bench) {
  ++bench->paints;
  if (!bench->awaitedKey.empty() && labelText(bench->view, "key ") == bench->awaitedKey) {
    bench->keyLatencies.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - bench->keySent).count());
    bench->awaitedKey.clear();
  }
}

void sendKey(Bench* bench, int n) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(bench->window)));
  event->key.keyval = GDK_KEY_a;
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  bench->awaitedKey = "key " + std::to_string(n);
  bench->keySent = Clock::now();
  gtk_widget_event(bench->view, event);
  event->type = GDK_KEY_RELEASE;
  gtk_widget_event(bench->view, event);
  gdk_event_free(event);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Bench bench;
  bench.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bench.window), 800, 600);
  SkelvanProject project;
  project.entry = benchCore;
  bench.view = GTK_WIDGET(skelvan_view_new(project));
  gtk_container_add(GTK_CONTAINER(bench.window), bench.view);
  gtk_widget_show_all(bench.window);
  g_signal_connect(gtk_widget_get_frame_clock(bench.window), "after-paint", G_CALLBACK(afterPaint),
                   &bench);
  while (frames.load() == 0 || labelText(bench.view, "progress ").empty())
    g_main_context_iteration(nullptr, TRUE);

  // A 5 ms timer on the GTK thread: how late it runs is how long the thread was busy.
  bench.timerDue = Clock::now() + std::chrono::milliseconds(5);
  g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* b = static_cast<Bench*>(data);
        Clock::time_point now = Clock::now();
        b->timerLateness.push_back(
            std::chrono::duration<double, std::milli>(now - b->timerDue).count());
        b->timerDue = now + std::chrono::milliseconds(5);
        return G_SOURCE_CONTINUE;
      },
      &bench);

  constexpr double kSeconds = 5;
  long changesBefore = changes.load(), paintsBefore = bench.paints;
  auto start = Clock::now(), nextKey = start + std::chrono::milliseconds(100);
  int keysSent = 0;
  while (Clock::now() - start < std::chrono::duration<double>(kSeconds)) {
    g_main_context_iteration(nullptr, FALSE);
    if (Clock::now() >= nextKey && bench.awaitedKey.empty()) {
      sendKey(&bench, ++keysSent);
      nextKey = Clock::now() + std::chrono::milliseconds(100);
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("state changes in the core: %.0f/s\n", (changes.load() - changesBefore) / seconds);
  std::printf("frames painted: %.0f/s\n", (bench.paints - paintsBefore) / seconds);
  std::printf("5 ms timer on the GTK thread late by: median %.2f ms, 99th %.2f ms, max %.2f ms\n",
              percentile(bench.timerLateness, 0.5), percentile(bench.timerLateness, 0.99),
              percentile(bench.timerLateness, 1.0));
  std::printf("key to painted answer: median %.1f ms, 90th %.1f ms (%zu of %d answered)\n",
              percentile(bench.keyLatencies, 0.5), percentile(bench.keyLatencies, 0.9),
              bench.keyLatencies.size(), keysSent);
  gtk_widget_destroy(bench.window);
  return 0;
}
