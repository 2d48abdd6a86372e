/*
 * Checks the overlay and camera rules that can be tested on plain values: reading a call and its
 * signature, default and saved places, menu entries, fill colours, pipeline text and photo names.
 * target() and call() build the argument maps for the call tests, while the menu and colour tests
 * set fields on a bare Btn and compare what the rule returns.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "runner/camera_capture_file.h"
#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_draw.h"
#include "runner/overlays/overlay_menu.h"
#include "runner/overlays/overlay_place.h"
#include "runner/overlays/overlay_targets.h"

namespace {

// One entry of the targets list; the defaults give an idle slot with an empty path that is not the
// owner.
ui::Value target(const char* id, const char* path = "", bool running = false, bool remote = false,
                 bool owner = false) {
  return ui::Value(ui::Map{{ui::Value("clientId"), ui::Value(id)},
                           {ui::Value("path"), ui::Value(path)},
                           {ui::Value("running"), ui::Value(running)},
                           {ui::Value("remote"), ui::Value(remote)},
                           {ui::Value("owner"), ui::Value(owner)}});
}

// Adds the values that hold for the whole call, so that a test spells out only what it checks.
ui::Value call(ui::List targets, int accounts = 2, const char* hint = "h") {
  return ui::Value(ui::Map{{ui::Value("targets"), ui::Value(std::move(targets))},
                           {ui::Value("accounts"), ui::Value(accounts)},
                           {ui::Value("hint"), ui::Value(hint)}});
}

TEST(OverlayCall, SignatureNamesEveryFieldThatForcesARebuild) {
  auto c = readOverlayCall(true, call({target("A", "/a", true, false, true), target("B")}));
  ASSERT_TRUE(c);
  // The three digits are the flags, with remote in the middle: A is running and owner but not
  // remote, hence 101, and B keeps the defaults, hence 000.
  EXPECT_EQ(overlaySignature(*c), "acc=2;hint=h;A@/a:101;B@:000");
}

TEST(OverlayCall, DisablesWithoutAListOfTargets) {
  EXPECT_FALSE(readOverlayCall(false, call({target("A")})));
  EXPECT_FALSE(readOverlayCall(true, ui::Value(ui::Map{{ui::Value("accounts"), ui::Value(2)}})));
  EXPECT_FALSE(readOverlayCall(true, ui::Value(ui::Map{{ui::Value("targets"), ui::Value("x")}})));
  EXPECT_FALSE(readOverlayCall(true, ui::Value("not a map")));
  // An empty list still counts as a call, one with no buttons, unlike a list that is absent or of
  // another type.
  auto empty = readOverlayCall(true, call({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->targets.empty());
}

TEST(OverlayCall, MistypedValuesTakeTheirDefaults) {
  // The entry 3 is not a map and the second has a number for its id and for owner, yet both stay
  // in the list as default targets, hence @:000 twice. The double 2.0 is not taken for an integer,
  // so accounts falls back to 1.
  ui::Value args(ui::Map{
      {ui::Value("targets"),
       ui::Value(ui::List{ui::Value(3), ui::Value(ui::Map{{ui::Value("clientId"), ui::Value(7)},
                                                          {ui::Value("owner"), ui::Value(1)}})})},
      {ui::Value("accounts"), ui::Value(2.0)},
      {ui::Value("hint"), ui::Value(true)}});
  auto c = readOverlayCall(true, args);
  ASSERT_TRUE(c);
  EXPECT_EQ(overlaySignature(*c), "acc=1;hint=;@:000;@:000");
}

TEST(OverlayPlace, DefaultColumnAtTheRightEdge) {
  // x is 1920 - 52 - 24 = 1844 for each kind. The first vpn button stands at 1040 - 120 = 920, the
  // second 62 higher at 858, and an unlisted kind at 1040 - 600 = 440.
  const Rect fullHd{0, 0, 1920, 1040};
  struct Case {
    const char* kind;
    int stack;
    int x, y;
  } cases[] = {
      {"vpn", 0, 1844, 920},      {"vpn", 1, 1844, 858},        {"launcher", 0, 1844, 980},
      {"remote", 0, 1844, 860},   {"screenshot", 0, 1844, 800}, {"record", 0, 1844, 740},
      {"notes", 0, 1844, 680},    {"voice", 0, 1844, 620},      {"photo", 0, 1844, 560},
      {"textnote", 0, 1844, 500}, {"other", 0, 1844, 440},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defaultPlace(c.kind, c.stack, fullHd), std::make_pair(c.x, c.y)) << c.kind;
  }
  // The area's own origin counts too: 1920 + 1280 - 52 - 24 = 3124 and 24 + 1000 - 120 = 904.
  EXPECT_EQ(defaultPlace("vpn", 0, Rect{1920, 24, 1280, 1000}), std::make_pair(3124, 904));
}

TEST(OverlayPlace, SavedPlaceMustOverlapAMonitor) {
  // The cases sit on the edges. At x = -52 the 52-pixel square ends exactly at 0 and only touches
  // the monitor, at -51 one column overlaps; (3199, 1023) shares a single pixel, and (2000, 1024)
  // starts just below the shorter second monitor.
  const std::vector<Rect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int x, y;
    bool valid;
  } cases[] = {{1844, 920, true}, {1900, 500, true}, {3199, 1023, true},  {3200, 100, false},
               {-52, 100, false}, {-51, 100, true},  {2000, 1024, false}, {5000, 5000, false}};
  for (const Case& c : cases)
    EXPECT_EQ(placeIsValid(c.x, c.y, monitors), c.valid) << c.x << "," << c.y;
  EXPECT_FALSE(placeIsValid(0, 0, {}));
}

TEST(OverlayMenu, FixedRussianItems) {
  Btn vpn;
  vpn.kind = "vpn";
  auto e = overlayMenuEntries(vpn);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].label, "Открыть программу");
  EXPECT_EQ(e[1].label, "Включить VPN");
  EXPECT_STREQ(e[1].method, "toggle");
  EXPECT_EQ(e[2].label, "Починить интернет");
  vpn.vpnConnected = true;
  EXPECT_EQ(overlayMenuEntries(vpn)[1].label, "Отключить VPN");

  Btn remote;
  remote.kind = "remote";
  e = overlayMenuEntries(remote);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].label, "Включить доступ по сети");
  EXPECT_EQ(e[2].label, "Доступ по миру");
  EXPECT_FALSE(e[2].sensitive);
  remote.running = remote.remote = true;
  e = overlayMenuEntries(remote);
  EXPECT_EQ(e[1].label, "Отключить доступ по сети");
  EXPECT_EQ(e[2].label, "Отключить доступ по миру");
  EXPECT_STREQ(e[2].method, "remoteToggle");
  EXPECT_TRUE(e[2].sensitive);

  Btn notes;
  notes.kind = "notes";
  notes.launcherChild = true;
  // Kinds other than vpn and remote get just the item that opens the program.
  ASSERT_EQ(overlayMenuEntries(notes).size(), 1u);
}

TEST(OverlayDraw, FillColourFollowsTheState) {
  // Scales the 0 to 1 channels to 0 to 255 and rounds by adding 0.5, so that colours compare as
  // whole numbers.
  auto rgb = [](const Btn& b) {
    Rgb c = fillColour(b);
    return std::make_tuple(int(c.r * 255 + 0.5), int(c.g * 255 + 0.5), int(c.b * 255 + 0.5));
  };
  using T = std::tuple<int, int, int>;
  Btn vpn;
  vpn.kind = "vpn";
  vpn.vpnConnected = vpn.vpnConnecting = true;
  EXPECT_EQ(rgb(vpn), T(32, 120, 64)) << "owned by another slot: base green whatever the status";
  vpn.owner = true;
  // Both status flags are set here: for the owner, connecting wins over connected.
  EXPECT_EQ(rgb(vpn), T(240, 150, 40));
  vpn.pressedLook = true;
  // Pressing darkens each channel to 0.72 of its value: 240 gives 172.8, so 173, 150 gives 108 and
  // 40 gives 28.8, so 29.
  EXPECT_EQ(rgb(vpn), T(173, 108, 29));
  vpn.pressedLook = vpn.vpnConnecting = false;
  EXPECT_EQ(rgb(vpn), T(22, 199, 133));
  Btn remote;
  remote.kind = "remote";
  remote.recording = true;
  // Recording does not colour a remote button; only running does.
  EXPECT_EQ(rgb(remote), T(32, 120, 64));
  remote.running = true;
  EXPECT_EQ(rgb(remote), T(22, 199, 133));
  Btn shot;
  shot.kind = "screenshot";
  shot.recording = true;
  EXPECT_EQ(rgb(shot), T(229, 57, 53));
}

TEST(CameraFiles, PipelineText) {
  // The flag changes only the preview branch. The capture branch is the same in both texts, and
  // its appsink keeps a single frame, dropping the older one, so a photo is taken from a recent
  // picture.
  EXPECT_EQ(cameraPipelineDescription("v4l2src", true),
            "v4l2src ! videoconvert ! tee name=t t. ! queue ! gtksink name=preview sync=false "
            "t. ! queue ! videoconvert ! jpegenc ! appsink name=capture emit-signals=false "
            "max-buffers=1 drop=true sync=false");
  EXPECT_EQ(cameraPipelineDescription("v4l2src", false),
            "v4l2src ! videoconvert ! tee name=t t. ! queue ! videoconvert ! autovideosink "
            "sync=false t. ! queue ! videoconvert ! jpegenc ! appsink name=capture "
            "emit-signals=false max-buffers=1 drop=true sync=false");
}

TEST(CameraFiles, NamesNeverReuseAnExistingFile) {
  gchar* dir = g_dir_make_tmp("camera-XXXXXX", nullptr);
  const std::string d = dir;
  const std::string stamp = "2025-03-07_14-05-09";
  const char* expected[] = {"2025-03-07_14-05-09.jpg", "2025-03-07_14-05-09 (2).jpg",
                            "2025-03-07_14-05-09 (3).jpg"};
  // Each pass creates the file it was just given, so the next call with the same stamp has to move
  // on to (2) and then (3).
  for (const char* name : expected) {
    std::string path = cameraPhotoPath(d, stamp);
    EXPECT_EQ(path, d + "/" + name);
    g_file_set_contents(path.c_str(), "x", 1, nullptr);
  }
  // g_rmdir removes only an empty directory, so the files go first.
  for (const char* name : expected) g_remove((d + "/" + name).c_str());
  g_rmdir(dir);
  g_free(dir);
  EXPECT_TRUE(g_regex_match_simple("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$",
                                   cameraStamp().c_str(), GRegexCompileFlags(0),
                                   GRegexMatchFlags(0)));
}

}  // namespace
