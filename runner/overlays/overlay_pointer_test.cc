// Drives real pointer events at the buttons with xdotool on the test's X server.

#include "runner/overlays/overlay_pointer.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "runner/gtk_test_support.h"
#include "runner/overlay_buttons.h"
#include "runner/overlays/overlay_actions.h"
#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_place.h"

namespace {

// One message caught by the test's sender. The reply is kept, so a test can answer late, more than
// once or not at all.
struct Sent {
  std::string method;
  std::string clientId;
  OverlayReply reply;
};

// The condition is never true, so the main loop turns for the full time and handles the events and
// timers that fall due.
void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

// All targets share one path. Another hint with the same ids changes the signature and so forces a
// rebuild.
ui::Value overlayCall(std::vector<const char*> ids, const char* hint = "", int accounts = 1,
                      bool running = false) {
  ui::List targets;
  for (const char* id : ids)
    targets.push_back(ui::Value(ui::Map{{ui::Value("clientId"), ui::Value(id)},
                                        {ui::Value("path"), ui::Value("/srv")},
                                        {ui::Value("running"), ui::Value(running)}}));
  return ui::Value(ui::Map{{ui::Value("targets"), ui::Value(std::move(targets))},
                           {ui::Value("accounts"), ui::Value(accounts)},
                           {ui::Value("hint"), ui::Value(hint)}});
}

// A window has no GDK window until it is realized, so call this only once the button or menu is on
// screen.
std::pair<int, int> origin(GtkWidget* window) {
  int x = -1;
  int y = -1;
  gdk_window_get_root_origin(gtk_widget_get_window(window), &x, &y);
  return {x, y};
}

std::pair<int, int> origin(const Btn& btn) { return origin(btn.window); }

// The list is ours to free, but the widgets in it still belong to the menu.
std::vector<GtkWidget*> menuItems(GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<GtkWidget*> items;
  for (GList* l = children; l; l = l->next) items.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return items;
}

// Gives "x y" for xdotool: the root origin of the menu's window, plus the item's offset inside it,
// plus half the item's size.
std::string itemCentre(GtkWidget* item) {
  GtkWidget* top = gtk_widget_get_toplevel(item);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y);
  auto [ox, oy] = origin(top);
  GtkAllocation a;
  gtk_widget_get_allocation(item, &a);
  return std::to_string(ox + x + a.width / 2) + " " + std::to_string(oy + y + a.height / 2);
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void writePositions(const char* contents) {
  gchar* dir = g_path_get_dirname(posFile().c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  ASSERT_TRUE(g_file_set_contents(posFile().c_str(), contents, -1, nullptr));
}

// Counts the requests to show the main window; SetUp sets it back to zero.
int g_shown = 0;
void countShow() { ++g_shown; }

// Each test starts with no position file and with a sender that only records, so it can read from
// `sent` what a gesture would have asked for. Tests build buttons, drive them through xdotool and
// then compare the methods sent, the windows' origins or the button's state.
class OverlayPointer : public ::testing::Test {
 protected:
  std::vector<Sent> sent;

  void SetUp() override {
    g_shown = 0;
    overlayActionsInit(nullptr, countShow);
    overlaySetSender([this](const std::string& method, ui::Value args, OverlayReply reply) {
      sent.push_back({method, args.find(ui::Value("clientId"))->asString(), std::move(reply)});
    });
    g_remove(posFile().c_str());
  }
  void TearDown() override {
    // An open menu grabs the pointer and would catch the clicks of the next test.
    if (GtkWidget* menu = shownMenu()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    for (const char* kind : {"vpn", "remote", "screenshot", "voice", "launcher", "notes"})
      skelvan_overlays_set(kind, false, ui::Value());
    // The sender points at this fixture, so it is dropped before the fixture goes. This comes
    // after the kinds are switched off, because switching off a recording button sends a message
    // too.
    overlaySetSender({});
    g_remove(posFile().c_str());
  }

  // Waits for the window to be mapped, since the pointer can hit only what is on screen. The
  // reference holds until the kind is next rebuilt or switched off.
  Btn& build(const char* kind, std::vector<const char*> ids, int index = 0, bool running = false) {
    skelvan_overlays_set(kind, true, overlayCall(std::move(ids), "", 1, running));
    Btn& btn = *g_buttons.at(kind).at(index);
    pumpUntil([&] { return gtk_widget_get_mapped(btn.window); });
    return btn;
  }

  // Runs xdotool with the main loop turning, so that the buttons see every event.
  void xdotool(const std::string& script) {
    // Splits the script by shell quoting rules without starting a shell.
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(("xdotool " + script).c_str(), nullptr, &argv, nullptr));
    GPid pid = 0;
    // The child watch below needs G_SPAWN_DO_NOT_REAP_CHILD; otherwise GLib would reap the process
    // itself.
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                              nullptr, &pid, nullptr));
    g_strfreev(argv);
    bool done = false;
    g_child_watch_add(
        pid,
        [](GPid p, gint, gpointer d) {
          g_spawn_close_pid(p);
          *static_cast<bool*>(d) = true;
        },
        &done);
    ASSERT_TRUE(pumpUntil([&] { return done; }, 5000));
    // Events may still be on their way from the X server when xdotool exits.
    pumpFor(50);
  }

  // 26 is half of the button's 52 pixels.
  std::string centre(const Btn& btn) {
    auto [x, y] = origin(btn);
    return std::to_string(x + 26) + " " + std::to_string(y + 26);
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> m;
    for (const Sent& s : sent) m.push_back(s.method);
    return m;
  }
};

using Methods = std::vector<std::string>;

TEST_F(OverlayPointer, ButtonsStandInTheDefaultColumn) {
  Rect wa;
  ASSERT_TRUE(primaryWorkArea(wa));
  Btn& first = build("vpn", {"A", "B"});
  Btn& second = *g_buttons.at("vpn").at(1);
  Btn& launcher = build("launcher", {"A"});
  // The window manager carries out moves in its own time, so the place is awaited before the exact
  // comparisons.
  EXPECT_TRUE(pumpUntil([&] { return origin(first) == defaultPlace("vpn", 0, wa); }));
  // 76 is the 52-pixel button plus the 24-pixel margin; the second button's 182 is 120 + 62.
  EXPECT_EQ(origin(first), std::make_pair(wa.x + wa.width - 76, wa.y + wa.height - 120));
  EXPECT_EQ(origin(second), std::make_pair(wa.x + wa.width - 76, wa.y + wa.height - 182));
  EXPECT_EQ(origin(launcher), std::make_pair(wa.x + wa.width - 76, wa.y + wa.height - 60));
}

TEST_F(OverlayPointer, FivePixelsClickSixPixelsDragAndSave) {
  Btn& btn = build("vpn", {"A"});
  auto start = origin(btn);
  xdotool("mousemove " + centre(btn) + " mousedown 1 mousemove_relative 3 2 mouseup 1");
  EXPECT_EQ(methods(), Methods{"toggle"});
  EXPECT_EQ(sent.at(0).clientId, "A");
  EXPECT_EQ(origin(btn), start);

  sent.clear();
  xdotool("mousemove " + centre(btn) + " mousedown 1 mousemove_relative 4 2 mouseup 1");
  EXPECT_TRUE(sent.empty());
  // The window follows by the whole distance, 4 and 2, with nothing taken off for the threshold.
  const auto moved = std::make_pair(start.first + 4, start.second + 2);
  EXPECT_TRUE(pumpUntil([&] { return origin(btn) == moved; }));

  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, posFile().c_str(), G_KEY_FILE_NONE, nullptr));
  EXPECT_EQ(g_key_file_get_integer(kf, "pos", "vpn_A_x", nullptr), moved.first);
  EXPECT_EQ(g_key_file_get_integer(kf, "pos", "vpn_A_y", nullptr), moved.second);
  g_key_file_free(kf);

  // A rebuild of the kind puts the button back at its saved place.
  Btn& rebuilt = build("vpn", {"A", "B"});
  EXPECT_TRUE(pumpUntil([&] { return origin(rebuilt) == moved; }));
}

TEST_F(OverlayPointer, SavedPlaceOffEveryMonitorFallsBackToTheDefault) {
  // A lies beyond the monitors while B is on one: the entries are judged one by one, so B keeps
  // its place though A loses its own.
  writePositions("[pos]\nvpn_A_x=5000\nvpn_A_y=5000\nvpn_B_x=100\nvpn_B_y=120\n");
  Rect wa;
  ASSERT_TRUE(primaryWorkArea(wa));
  Btn& a = build("vpn", {"A", "B"});
  Btn& b = *g_buttons.at("vpn").at(1);
  EXPECT_TRUE(pumpUntil([&] { return origin(a) == defaultPlace("vpn", 0, wa); }));
  EXPECT_TRUE(pumpUntil([&] { return origin(b) == std::make_pair(100, 120); }));
}

TEST_F(OverlayPointer, UnreadablePositionFileIsNotOverwritten) {
  // The key stands before any group, so the file exists but does not parse. The drag below ends in
  // a save, which has to give up at that point.
  const char* garbage = "this is = not a key file\n";
  writePositions(garbage);
  Btn& btn = build("vpn", {"A"});
  xdotool("mousemove " + centre(btn) + " mousedown 1 mousemove_relative 10 0 mouseup 1");
  gchar* contents = nullptr;
  ASSERT_TRUE(g_file_get_contents(posFile().c_str(), &contents, nullptr, nullptr));
  EXPECT_STREQ(contents, garbage);
  g_free(contents);
}

TEST_F(OverlayPointer, ScreenshotClickDoubleClickAndHold) {
  // The 0.7 s holds in these tests count on this default.
  EXPECT_EQ(overlayTimings().longPressMs, 600u);
  Btn& btn = build("screenshot", {"A"});
  xdotool("mousemove " + centre(btn) + " click 1");
  EXPECT_TRUE(sent.empty()) << "the single click waits 260 ms for a second one";
  EXPECT_TRUE(pumpUntil([&] { return !sent.empty(); }, 1000));
  EXPECT_EQ(methods(), Methods{"screenshotCapture"});

  sent.clear();
  // Without the pause, GDK could join the next click to the last one as a double click.
  pumpFor(450);  // apart from the last click by more than the double-click time
  // The second press comes well within the 260 ms delay, so it cancels the first click's timer and
  // only the long capture is sent.
  xdotool("click --repeat 2 --delay 60 1");
  // Longer than the delay, so a single capture that was still pending would show up.
  pumpFor(400);
  EXPECT_EQ(methods(), Methods{"screenshotCaptureLong"});

  sent.clear();
  pumpFor(450);
  // Outlasts the 600 ms hold. The 350 ms afterwards would reveal a delayed click, had the release
  // started one.
  xdotool("mousedown 1 sleep 0.7 mouseup 1");
  pumpFor(350);
  ASSERT_EQ(methods(), Methods{"recordToggle"});
  // The test plays the part of the receiver: the button turns to recording when true comes back,
  // not when the request is sent.
  ASSERT_TRUE(sent[0].reply);
  const ui::Value yes(true);
  sent[0].reply(&yes);
  EXPECT_TRUE(btn.recording);

  sent.clear();
  pumpFor(450);
  xdotool("click 1");
  EXPECT_EQ(methods(), Methods{"recordToggle"}) << "a red button stops at once";
}

TEST_F(OverlayPointer, LateRecordingReplyFindsTheRebuiltButton) {
  // The second slot is used, so that a reply which simply took the first button would fail the
  // test.
  Btn& old = build("screenshot", {"A", "B"}, 1);
  xdotool("mousemove " + centre(old) + " mousedown 1 sleep 0.7 mouseup 1");
  ASSERT_EQ(methods(), Methods{"recordToggle"});
  EXPECT_EQ(sent[0].clientId, "B");
  // The new hint rebuilds both buttons, so `old` must not be used from here on. The kept reply has
  // to find its button again by kind and client.
  skelvan_overlays_set("screenshot", true, overlayCall({"A", "B"}, "new hint"));
  const ui::Value yes(true);
  sent[0].reply(&yes);
  EXPECT_FALSE(g_buttons.at("screenshot").at(0)->recording);
  EXPECT_TRUE(g_buttons.at("screenshot").at(1)->recording);
  // Neither an integer nor a null answer is a yes or a no, so the recording state stays as it was.
  const ui::Value notBool(1);
  sent[0].reply(&notBool);
  sent[0].reply(nullptr);
  EXPECT_TRUE(g_buttons.at("screenshot").at(1)->recording);
}

TEST_F(OverlayPointer, SameCallTwiceKeepsTheButtonsAndRecordingSurvivesRebuild) {
  Btn& first = build("voice", {"A", "B"});
  GtkWidget* window = first.window;
  skelvan_overlays_set_recording("voice", "A", true);
  skelvan_overlays_set("voice", true, overlayCall({"A", "B"}));
  // The same window pointer shows that an identical call rebuilt nothing.
  EXPECT_EQ(g_buttons.at("voice").at(0)->window, window);
  // The order is swapped, so the recording state must follow client A to index 1 and not stay at
  // index 0.
  skelvan_overlays_set("voice", true, overlayCall({"B", "A"}));
  EXPECT_FALSE(g_buttons.at("voice").at(0)->recording);
  EXPECT_TRUE(g_buttons.at("voice").at(1)->recording);
  EXPECT_TRUE(sent.empty());
  // Switching the kind off while A records sends A's toggle, which ends the recording; B is idle
  // and sends nothing.
  skelvan_overlays_set("voice", false, overlayCall({"B", "A"}));
  EXPECT_EQ(methods(), Methods{"voiceToggle"});
  EXPECT_EQ(sent[0].clientId, "A");
  EXPECT_EQ(g_buttons.count("voice"), 0u);
}

TEST_F(OverlayPointer, LauncherUnfoldsAColumnAndFolds) {
  Btn& launcher = build("launcher", {"A"});
  auto at = origin(launcher);
  xdotool("mousemove " + centre(launcher) + " click 1");
  ASSERT_EQ(g_launcherChildren.size(), 5u);
  EXPECT_EQ(g_launcherChildren[0]->kind, "notes");
  // The launcher stands near the bottom, so the column goes up: the fifth child is 5 * 62 = 310
  // pixels above it.
  EXPECT_TRUE(pumpUntil(
      [&] { return origin(*g_launcherChildren[4]) == std::make_pair(at.first, at.second - 310); }));
  // A child's click acts for the slot and folds the launcher.
  xdotool("mousemove " + centre(*g_launcherChildren[0]) + " click 1");
  EXPECT_EQ(methods(), Methods{"notesFromClipboard"});
  // A child's click only queues the fold, hence the wait.
  EXPECT_TRUE(pumpUntil([] { return g_launcherChildren.empty(); }));
  xdotool("mousemove " + centre(launcher) + " click 1");
  EXPECT_EQ(g_launcherChildren.size(), 5u);
  // The pointer is still over the launcher. Its own click folds the column at once, so no wait is
  // needed.
  xdotool("click 1");
  EXPECT_TRUE(g_launcherChildren.empty());
}

// Adds the state to the text, so that one comparison covers both labels and sensitivity.
std::vector<std::string> labels(GtkWidget* menu) {
  std::vector<std::string> texts;
  for (GtkWidget* item : menuItems(menu)) {
    texts.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    if (!gtk_widget_is_sensitive(item)) texts.back() += " (off)";
  }
  return texts;
}

TEST_F(OverlayPointer, RightClickOpensTheMenuAtThePointerForThatSlot) {
  // B is the second slot, so the client id checked below shows that the menu acts for the button
  // it was opened on.
  Btn& b = build("remote", {"A", "B"}, 1);
  xdotool("mousemove " + centre(b) + " click 3");
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  EXPECT_EQ(labels(menu),
            Methods({"Открыть программу", "Включить доступ по сети", "Доступ по миру (off)"}));
  // The menu hangs from the pointer, flipped to its left near the screen's edge.
  auto [bx, by] = origin(b);
  auto [mx, my] = origin(gtk_widget_get_toplevel(menu));
  const int px = bx + 26;
  // Needed for the flipped case, where the menu's right edge and not its left one meets the
  // pointer.
  const int menuWidth = gtk_widget_get_allocated_width(gtk_widget_get_toplevel(menu));
  EXPECT_LE(std::abs(my - (by + 26)), 1);
  EXPECT_TRUE(std::abs(mx - px) <= 1 || std::abs(mx + menuWidth - px) <= 1) << mx;

  // A click on an insensitive item sends nothing and leaves the menu open, so the next click can
  // still choose another item.
  xdotool("mousemove " + itemCentre(menuItems(menu)[2]) + " click 1");
  EXPECT_TRUE(sent.empty()) << "the world item waits for network access";
  xdotool("mousemove " + itemCentre(menuItems(menu)[1]) + " click 1");
  EXPECT_EQ(methods(), Methods{"fsToggle"});
  EXPECT_EQ(sent.at(0).clientId, "B");
  // The menu is destroyed from an idle callback after it closes, so it goes a little later than
  // the click.
  EXPECT_TRUE(pumpUntil([] { return shownMenu() == nullptr; }));
  EXPECT_EQ(g_shown, 0);

  // This rebuilds the remote kind, so `b` is gone. With running set, the network item offers to
  // switch off and the world item becomes sensitive.
  Btn& running = build("remote", {"A"}, 0, true);
  xdotool("mousemove " + centre(running) + " click 3");
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  EXPECT_EQ(labels(menu),
            Methods({"Открыть программу", "Отключить доступ по сети", "Доступ по миру"}));
  xdotool("mousemove " + itemCentre(menuItems(menu)[0]) + " click 1");
  EXPECT_EQ(g_shown, 1);
}

TEST_F(OverlayPointer, HoldingTheVpnButtonOpensItsMenuAtTheButton) {
  // Away from the screen's edges, where the menu would flip.
  writePositions("[pos]\nvpn_A_x=100\nvpn_A_y=120\n");
  Btn& btn = build("vpn", {"A"});
  // centre() reads the window's current origin, so the move to the saved place must be finished
  // before the pointer is aimed.
  ASSERT_TRUE(pumpUntil([&] { return origin(btn) == std::make_pair(100, 120); }));
  xdotool("mousemove " + centre(btn) + " mousedown 1 sleep 0.7 mouseup 1");
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  // The menu's top-left corner lies on the button's, unlike a right click, where it hangs from the
  // pointer.
  EXPECT_EQ(origin(gtk_widget_get_toplevel(menu)), origin(btn));
  EXPECT_EQ(labels(menu), Methods({"Открыть программу", "Включить VPN", "Починить интернет"}));
  pumpFor(300);
  EXPECT_TRUE(sent.empty()) << "the release after the hold does not toggle";
  EXPECT_EQ(g_shown, 0);
  // The item can still be clicked because the menu stayed open through the release that ended the
  // hold.
  xdotool("mousemove " + itemCentre(menuItems(menu)[2]) + " click 1");
  EXPECT_EQ(methods(), Methods{"repair"});
  EXPECT_EQ(sent.at(0).clientId, "A");
}

}  // namespace

// GTK is started first because the fixtures make widgets straight away. It also takes its own
// options out of argv before GoogleTest reads the rest.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
