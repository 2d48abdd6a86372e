// Drag and drop with another program on a real X display: a small GTK helper (this program
// run again) drags files or text in, or takes what is dragged out; xdotool moves the mouse.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/gtk/renderer.h"

namespace {

// The helper: a window at (400, 0) that drags files or text from its middle, or takes drops and
// prints the URIs and the actions it was offered.
void printDrop(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, guint,
               guint) {
  // Null when the data holds no URIs; the loop tests for that, and g_strfreev accepts it.
  char** uris = gtk_selection_data_get_uris(data);
  for (char** u = uris; u && *u; ++u) std::printf("%s\n", *u);
  std::printf("actions %d\n", int(gdk_drag_context_get_actions(context)));
  std::fflush(stdout);
  g_strfreev(uris);
  gtk_main_quit();
}

void giveData(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer text) {
  // `text` is a mere switch, GINT_TO_POINTER(1) or null, and is never dereferenced.
  if (text) {
    gtk_selection_data_set_text(data, "just some text", -1);
    return;
  }
  // The space in the second name is already percent-encoded and must arrive that way. The null
  // ends the list.
  const char* uris[] = {"file:///tmp/one.txt", "file:///tmp/two%20b.txt", "file:///tmp/three",
                        nullptr};
  gtk_selection_data_set_uris(data, const_cast<char**>(uris));
}

gboolean quit(gpointer) {
  gtk_main_quit();
  // FALSE removes the timer after its first run.
  return FALSE;
}

// The loop turns for another 300 ms after the drag. Then the process exits, which ends the pipe
// that helperLines() reads.
void dragEnded(GtkWidget*, GdkDragContext*) { g_timeout_add(300, quit, nullptr); }

gboolean mapped(GtkWidget*, GdkEvent*) {
  std::printf("ready\n");
  // Standard output is a pipe here and so is buffered in blocks; without the flush the test would
  // keep waiting for this line in startHelper().
  std::fflush(stdout);
  return FALSE;
}

// `mode` is "take" to receive a drop, "files" to offer URIs or "text" to offer plain text.
int helper(const std::string& mode) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window covers x from 400 to 600 and y from 0 to 200, so the tests aim at (500, 100). It
  // stays clear of the test's own window, which ends at x = 300.
  gtk_window_move(GTK_WINDOW(window), 400, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  if (mode == "take") {
    // With the default handling GTK answers the motion and requests the data at the drop itself,
    // so the received signal is the only one needed.
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    gtk_drag_dest_add_uri_targets(area);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(printDrop), nullptr);
  } else {
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    if (mode == "files") {
      gtk_drag_source_add_uri_targets(area);
    } else {
      gtk_drag_source_add_text_targets(area);
    }
    g_signal_connect(area, "drag-data-get", G_CALLBACK(giveData),
                     mode == "text" ? GINT_TO_POINTER(1) : nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(dragEnded), nullptr);
  }
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  gtk_widget_show_all(window);
  // Ends the helper even if no drag ever reaches it, so a reader waiting for the end of its output
  // gets it after 20 seconds at the latest.
  g_timeout_add_seconds(20, quit, nullptr);
  gtk_main();
  return 0;
}

char* self = nullptr;

}  // namespace

namespace ui::gtk {
namespace {

using render::Props;
using render::Update;

class RecordingCore final : public Renderer::Core {
 public:
  std::uint64_t input(InputEvent event) override {
    // The size after adding serves as the input's number, so the first input gets 1.
    inputs.push_back(event);
    return inputs.size();
  }
  void key(KeyEvent) override {}
  void report(RendererReport) override {}
  std::vector<InputEvent> inputs;
};

Props props(std::initializer_list<render::Prop> p) { return Props(p); }

// Turns the main loop until done() or the limit.
template <class F>
bool turnUntil(F done, int ms) {
  // The monotonic clock counts microseconds: 300 ms become 300000. Iterations don't block, so
  // done() is asked again after each one. A done() that is always false makes this a plain wait
  // during which events are still handled.
  gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

class DragDropTest : public ::testing::Test {
 public:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 300);
    view_ = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    renderer_ = std::make_unique<Renderer>(view_, core_);
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK needs. It can't
    // capture, so the renderer comes as the signal's user data.
    auto forward = +[](GtkWidget*, GdkEvent* e, gpointer r) -> gboolean {
      return static_cast<Renderer*>(r)->pointer(e);
    };
    // An event box has to ask for these events, or the signals connected below may not arrive.
    gtk_widget_add_events(
        view_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"})
      g_signal_connect(view_, signal, G_CALLBACK(forward), renderer_.get());
    gtk_widget_show_all(window_);
    // Gives the window time to be shown before the mouse is moved over it.
    turnUntil([] { return false; }, 300);
  }
  void TearDown() override {
    renderer_.reset();
    gtk_widget_destroy(window_);
  }

  // Starts the helper; true once its window is up.
  bool startHelper(const char* mode) {
    int out[2];
    if (pipe(out) != 0) return false;
    // The child starts the program afresh at once instead of going on as a copy, because a copy
    // would share this process's X connection.
    helper_ = fork();
    if (helper_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(self, self, "--drag-helper", mode, nullptr);
      // Reached only if execl failed. _exit skips the exit handlers and buffers inherited from the
      // test process.
      _exit(127);
    }
    // As long as this process holds a write end, the pipe has no end of file and helperLines()
    // would never return.
    close(out[1]);
    helperOut_ = fdopen(out[0], "r");
    char line[256];
    // Blocks without turning our loop. If the helper couldn't start, fgets meets the end of the
    // pipe and the result is false.
    bool ready = fgets(line, sizeof line, helperOut_) && std::string(line) == "ready\n";
    turnUntil([] { return false; }, 300);
    return ready;
  }
  // Returns once the helper has exited, and reaps it. Our main loop stands still meanwhile, so the
  // drag must be over before this is called. The "ready" line isn't among the results, as
  // startHelper() has already read it.
  std::vector<std::string> helperLines() {
    std::vector<std::string> lines;
    char line[1024];
    while (fgets(line, sizeof line, helperOut_)) {
      // Copies up to the newline, so "actions 2\n" becomes "actions 2".
      lines.emplace_back(line, strcspn(line, "\n"));
    }
    fclose(helperOut_);
    int status = 0;
    waitpid(helper_, &status, 0);
    return lines;
  }
  // Presses at `from`, moves in small steps to `to` and lets go, turning our loop meanwhile.
  void dragWithTheMouse(int fromX, int fromY, int toX, int toY) {
    std::vector<std::string> args = {
        "xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"};
    // Twelve steps, 0.05 s apart. Multiplying before dividing makes the last step land exactly:
    // from x 500 to 150 the first stop is 500 - 350 / 12 = 471 and the twelfth is 150.
    for (int i = 1; i <= 12; ++i) {
      args.insert(args.end(),
                  {"sleep", "0.05", "mousemove", std::to_string(fromX + (toX - fromX) * i / 12),
                   std::to_string(fromY + (toY - fromY) * i / 12)});
    }
    args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change from here until the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    bool ended = false;
    // Started without waiting, since our own window has to answer drag events while the mouse
    // moves. The child watch below requires that GLib doesn't reap the child itself.
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                              nullptr, &pid, nullptr));
    g_child_watch_add(
        pid, +[](GPid, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);
    ASSERT_TRUE(turnUntil([&] { return ended; }, 10000));
    // The last drag events may still be under way when xdotool has ended.
    turnUntil([] { return false; }, 500);
  }
  std::vector<EventKind> kinds() const {
    std::vector<EventKind> seen;
    for (const auto& e : core_.inputs) seen.push_back(e.kind);
    return seen;
  }

  RecordingCore core_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  pid_t helper_ = 0;
  FILE* helperOut_ = nullptr;
  // Kept in the fixture because the timer callback is a plain function that receives only the
  // test.
  std::string answerUri_;
};

void showDropRegion(Renderer& renderer) {
  Update u;
  std::int64_t events =
      std::int64_t(eventBit(EventKind::dropEnter) | eventBit(EventKind::dropOver) |
                   eventBit(EventKind::dropLeave) | eventBit(EventKind::drop));
  // Node 1 is the drop region and node 2, its child, gives it the full 300 by 300 of the window.
  u.created = {{1, "dropRegion", props({{"events", events}}), {2}, {}},
               {2, "sizedBox", props({{"width", 300.0}, {"height", 300.0}}), {}, {}}};
  u.root = 1;
  renderer.apply(u, 0);
}

TEST_F(DragDropTest, FilesDraggedInArriveTogetherInTheirOrder) {
  showDropRegion(*renderer_);
  ASSERT_TRUE(startHelper("files"));
  dragWithTheMouse(500, 100, 150, 150);
  // The lines don't matter here; the call waits for the helper to exit and closes its pipe.
  helperLines();
  ASSERT_FALSE(core_.inputs.empty());
  EXPECT_EQ(core_.inputs.front().kind, EventKind::dropEnter);
  const InputEvent& drop = core_.inputs.back();
  ASSERT_EQ(drop.kind, EventKind::drop);
  // A single event carries the whole list, with %20 left encoded.
  EXPECT_EQ(drop.value,
            (List{"file:///tmp/one.txt", "file:///tmp/two%20b.txt", "file:///tmp/three"}));
  int drops = 0;
  for (auto k : kinds()) drops += k == EventKind::drop;
  EXPECT_EQ(drops, 1);
}

TEST_F(DragDropTest, TextDraggedInIsRefusedWithoutANotice) {
  showDropRegion(*renderer_);
  ASSERT_TRUE(startHelper("text"));
  dragWithTheMouse(500, 100, 150, 150);
  helperLines();
  // Not even a dropEnter may come: the offer is refused before the core hears of it.
  EXPECT_TRUE(core_.inputs.empty()) << "no highlight and no drop";
}

TEST_F(DragDropTest, AnEntryDraggedOutCarriesItsUriOnceTheCoreGivesIt) {
  // The first round drags out a file that may be moved, the second a folder offered for copying
  // only.
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder);
    core_.inputs.clear();
    Update u;
    const render::NodeId source = folder ? 11 : 1;
    // The second round replaces nodes 1 and 2 by 11 and 12, so it starts from a new drag source
    // without the first round's URIs.
    if (folder) u.removed = {1, 2};
    u.created = {{source,
                  "dragSource",
                  props({{"events", std::int64_t(eventBit(EventKind::dragStarted))},
                         {"uris", List{}},
                         {"operation", folder ? "copy" : "move"},
                         {"deferred", true},
                         {"ready", 0}}),
                  {source + 1},
                  {}},
                 {source + 1, "sizedBox", props({{"width", 300.0}, {"height", 300.0}}), {}, {}}};
    u.root = source;
    // At this point the source has no URIs; it is marked as deferred, with `ready` at 0. The timer
    // below supplies both later.
    renderer_->apply(u, 0);
    ASSERT_TRUE(startHelper("take"));
    // The core answers the request a moment later, while the button is still held.
    const std::string uri = folder ? "file:///tmp/a%20folder" : "file:///tmp/a%20file.txt";
    answerUri_ = uri;
    g_timeout_add(
        100,
        +[](gpointer data) -> gboolean {
          auto* test = static_cast<DragDropTest*>(data);
          // TRUE keeps the timer running, so it looks again every 100 ms until the drag has
          // produced an input. After answering it returns FALSE and ends.
          if (test->core_.inputs.empty()) return TRUE;
          Update change;
          // Taken from the event, so the same callback serves source 1 and source 11.
          const render::NodeId id = test->core_.inputs.front().target;
          change.changed = {{id, props({{"uris", List{test->answerUri_}}, {"ready", 1}})}};
          // Passing the number of inputs so far tells the renderer that this update takes them all
          // into account.
          test->renderer_->apply(change, test->core_.inputs.size());
          return FALSE;
        },
        this);
    dragWithTheMouse(150, 150, 500, 100);
    auto lines = helperLines();
    ASSERT_FALSE(core_.inputs.empty());
    EXPECT_EQ(core_.inputs.front().value, Value("requested"));
    // GDK's copy is 2 and its move is 4, so the helper prints "actions 2" for the folder and
    // "actions 6" for the file: a move also allows a copy.
    int copyOnly = GDK_ACTION_COPY, copyOrMove = GDK_ACTION_COPY | GDK_ACTION_MOVE;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         uri, "actions " + std::to_string(folder ? copyOnly : copyOrMove)}));
  }
}

TEST_F(DragDropTest, APanBesideDragSourcesLeavesThemTheirDrags) {
  Update u;
  std::int64_t pan = std::int64_t(eventBit(EventKind::panStart) | eventBit(EventKind::panUpdate) |
                                  eventBit(EventKind::panEnd));
  // The gesture node spans a column: the drag source takes y from 0 to 150, a plain box takes 150
  // to 300. The first drag, from y 260 to 180, stays in the plain box; the second starts at y 75,
  // on the source.
  u.created = {{1, "gesture", props({{"events", pan}, {"panBesideDrags", true}}), {2}, {}},
               {2, "flex", props({{"axis", "vertical"}}), {3, 5}, {}},
               {3,
                "dragSource",
                props({{"uris", List{"file:///tmp/a%20file.txt"}}, {"operation", "move"}}),
                {4},
                {}},
               {4, "sizedBox", props({{"width", 300.0}, {"height", 150.0}}), {}, {}},
               {5, "sizedBox", props({{"width", 300.0}, {"height", 150.0}}), {}, {}}};
  u.root = 1;
  renderer_->apply(u, 0);
  turnUntil([] { return false; }, 300);

  // Beside the drag source: a pan.
  dragWithTheMouse(150, 260, 150, 180);
  auto seen = kinds();
  EXPECT_NE(std::ranges::find(seen, EventKind::panStart), seen.end());
  EXPECT_NE(std::ranges::find(seen, EventKind::panEnd), seen.end());

  // On it: the entry goes out to the other program, and no pan starts.
  core_.inputs.clear();
  ASSERT_TRUE(startHelper("take"));
  dragWithTheMouse(150, 75, 500, 100);
  auto lines = helperLines();
  ASSERT_FALSE(lines.empty());
  // Only the URI is compared; the line with the actions follows it.
  EXPECT_EQ(lines.front(), "file:///tmp/a%20file.txt");
  seen = kinds();
  EXPECT_EQ(std::ranges::find(seen, EventKind::panStart), seen.end());
}

}  // namespace
}  // namespace ui::gtk

int main(int argc, char** argv) {
  // startHelper() runs this same program again by this name.
  self = argv[0];
  // Decided before anything else starts: the helper calls gtk_init itself and must not run the
  // tests.
  if (argc == 3 && std::string(argv[1]) == "--drag-helper") return helper(argv[2]);
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
