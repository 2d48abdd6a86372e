// The camera page with the camera facility scripted (a desktop without one is the first case):
// the problem texts, which camera opens first, photos and videos kept as temporary files, the
// recording clock in virtual time, and the series saved into "#notes".

#include "app/features/home/camera_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/temp_dir.h"
#include "platform/camera/camera.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/screen/spawn_for.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyNumber;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::Throw;

// Drives the real page against scripted camera calls. opened_ and released_ record which
// controllers were created and disposed of, and saved_ collects the results of the shoots.
class CameraCaptureTest : public ::testing::Test {
 public:
  CameraCaptureTest() {
    for (const char* method : {"create", "initialize", "dispose", "takePicture",
                               "startVideoRecording", "stopVideoRecording"}) {
      // Allows any number of these calls and lets the defaults below answer them. A test's later
      // EXPECT_CALL on the same method is matched before this one.
      EXPECT_CALL(camera(method), Call).Times(AnyNumber());
    }
    // Ids count up with the cameras opened: the first gets 1, the second 2.
    ON_CALL(camera("create"), Call).WillByDefault(Invoke([this](const ui::Value& args) {
      opened_.push_back(args.find("name")->asString());
      return ui::Value(std::int64_t(opened_.size()));
    }));
    ON_CALL(camera("initialize"), Call)
        .WillByDefault(Return(ui::Value(ui::Map{{"previewWidth", 1280}, {"previewHeight", 720}})));
    ON_CALL(camera("dispose"), Call).WillByDefault(Invoke([this](const ui::Value& args) {
      released_.push_back(args.find("id")->asInt());
      return ui::Value();
    }));
    ON_CALL(camera("takePicture"), Call).WillByDefault(Invoke([this](const ui::Value&) {
      return ui::Value(cameraFile("IMG.jpg", "photo"));
    }));
    // The file is created when the video stops, so the page finds a real one to copy and remove.
    ON_CALL(camera("stopVideoRecording"), Call).WillByDefault(Invoke([this](const ui::Value&) {
      return ui::Value(cameraFile("VID.mp4", "video"));
    }));
  }
  // Takes the page down while the members still exist. Those declared after tester_ are destroyed
  // before it, and a late dispose call would write into released_.
  ~CameraCaptureTest() override { tester_.pumpWidget(ui::SizedBox()); }

  ui::FakePlatform::MethodHandler& camera(const char* method) {
    return tester_.platform().method(platform::kCameraChannel, method);
  }
  // Uses WillRepeatedly, so a test may call this again; the newest list is the one answered.
  void cameras(std::vector<std::string> names) {
    ui::List list;
    for (auto& name : names) list.push_back(ui::Map{{"name", name}, {"lensDirection", "external"}});
    EXPECT_CALL(camera("availableCameras"), Call).WillRepeatedly(Return(ui::Value(list)));
  }
  // A file as the camera leaves it.
  std::string cameraFile(const std::string& name, const std::string& bytes) {
    // The counter keeps two photos apart, as in camera-1-IMG.jpg and camera-2-IMG.jpg. The
    // "camera-" prefix is what the series test later looks for among the leftovers.
    const fs::path path = dir_ / ("camera-" + std::to_string(++made_) + "-" + name);
    std::ofstream(path) << bytes;
    return path.string();
  }

  // Opens the page through the app's shoot, as the overlay does.
  void openPage() {
    tester_.pumpWidget(
        ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = &router_}));
    tester_.tap(tester_.text("Shoot"));
    tester_.pump();
  }
  void tapKey(const char* key) {
    tester_.tap(tester_.key(ui::Key(key)));
    tester_.pump();
  }

  // Declared first, so the directory is there before the members that use paths in it and is
  // destroyed after them.
  testing::TempDir dir_{"camera-capture"};
  std::shared_ptr<VpnPlatformChannel> channel_;
  ui::WidgetTester tester_{
      {.overrides = testing::appSideOverrides(
           store_, channel_, {platformMessengerProvider.overrideWith([this](ui::Ref&) {
             return &tester_.platform().messenger();
           })})}};
  // Made on the tester's loop.
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
  std::vector<std::string> opened_;
  std::vector<std::int64_t> released_;
  int made_ = 0;
  std::vector<int> saved_;
  ui::Router router_{
      {.routes = {{"/", [this](ui::BuildContext& context, const ui::RouteState&) -> ui::WidgetPtr {
                     // Two shoots at once, as two quick presses give: the second opens nothing.
                     auto shoot =
                         ui::asyncCallback(context, [this](ui::SafeContext c) -> ui::Task<void> {
                           const std::string root = (dir_ / "root").string();
                           // The first shoot is started before the second is awaited, so it
                           // already holds the app-wide flag. The second returns 0 at once, and
                           // saved_ gets that 0 ahead of the first one's count.
                           auto first = ui::start(PhotoCapture::shoot(c, root));
                           auto second = PhotoCapture::shoot(c, root);
                           saved_.push_back(co_await std::move(second));
                           saved_.push_back(co_await first);
                         });
                     return ui::TextButton({.onPressed = shoot, .child = ui::Text("Shoot")});
                   }}}}};
};

TEST_F(CameraCaptureTest, WithoutACameraThePageSaysSoAndSavesNothing) {
  struct Case {
    const char* what;
    std::function<void(CameraCaptureTest&)> facility;
    const char* shown;
  };
  // The cases share one fixture, so calls add up across them. The first two fail before a
  // controller is created, which is why one release is expected at the end.
  for (const Case& c : {
           Case{"no facility (this desktop)",
                [](CameraCaptureTest& t) {
                  EXPECT_CALL(t.camera("availableCameras"), Call)
                      .WillOnce(Throw(ui::MissingPluginException()));
                },
                "Couldn't open the camera"},
           Case{"no camera", [](CameraCaptureTest& t) { t.cameras({}); }, "No camera found"},
           Case{"camera fails to open",
                [](CameraCaptureTest& t) {
                  t.cameras({"usb"});
                  // Set after the constructor's expectation and therefore matched first, for
                  // exactly one call.
                  EXPECT_CALL(t.camera("initialize"), Call)
                      .WillOnce(Throw(ui::PlatformException("camera", "busy")));
                },
                "Couldn't open the camera"},
       }) {
    SCOPED_TRACE(c.what);
    c.facility(*this);
    openPage();
    EXPECT_TRUE(tester_.exists(tester_.text(c.shown)));
    // Without an initialised controller the shutter has no callback, whichever problem is shown.
    EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("camera-shutter"))));
    tapKey("camera-done");
    ASSERT_FALSE(saved_.empty());
    // The last entry belongs to the shoot that had the page open; it was added when the page
    // closed.
    EXPECT_EQ(saved_.back(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "root" / "#notes"));
  }
  // The camera that failed to initialise was released.
  EXPECT_EQ(released_.size(), 1u);
}

TEST_F(CameraCaptureTest, TheStoredCameraOpensFirstAndAnUnknownNameOpensTheFirst) {
  // "back" is found at index 1, and the switch wraps to "front". "gone" matches nothing, so index
  // 0 opens and the switch goes to "back".
  for (auto [stored, expected] : {std::pair{"back", "back"}, std::pair{"gone", "front"}}) {
    SCOPED_TRACE(stored);
    auto set = ui::start(store_->setString("camera_default_name", stored));
    // The name has to be stored before the page opens, because the page reads it once, after
    // listing the cameras.
    tester_.loop().runUntil([&] { return set.isCompleted(); });
    cameras({"front", "back"});
    openPage();
    ASSERT_FALSE(opened_.empty());
    EXPECT_EQ(opened_.back(), expected);
    EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("camera-preview"))));
    // Two cameras: the switch goes to the other one.
    tapKey("camera-switch");
    // With two cameras, any name other than the expected one is the other camera.
    EXPECT_NE(opened_.back(), expected);
    tapKey("camera-close");
  }
  // Every controller opened was released again.
  EXPECT_EQ(released_.size(), opened_.size());
}

TEST_F(CameraCaptureTest, PhotosAndAVideoStoppedByDoneLandInNotesAsOneSeries) {
  cameras({"usb"});
  openPage();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("camera-switch"))));
  tapKey("camera-shutter");
  // tapKey pumps after the tap, so the first photo is finished and the shutter enabled again by
  // now.
  tapKey("camera-shutter");
  EXPECT_TRUE(tester_.exists(tester_.text("🖼 2")));

  tapKey("camera-record");
  EXPECT_TRUE(tester_.exists(tester_.text("00:00")));
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("camera-shutter"))));
  // Virtual time: 65 ticks of one second give 01:05 without a real wait.
  tester_.pump(std::chrono::seconds(65));
  EXPECT_TRUE(tester_.exists(tester_.text("01:05")));
  // Just the refused second shoot has returned; the one with the page waits for it to close.
  ASSERT_EQ(saved_, std::vector<int>{0});
  // Pressed while still recording, so finish() has to stop the video first. Two photos and that
  // video make the 3 expected below.
  tapKey("camera-done");

  ASSERT_EQ(saved_.size(), 2u);
  EXPECT_EQ(saved_[0], 0);
  EXPECT_EQ(saved_[1], 3);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "root" / "#notes")) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before the numbered
  // endings are compared.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].ends_with("_01.jpg")) << names[0];
  EXPECT_TRUE(names[1].ends_with("_02.jpg")) << names[1];
  EXPECT_TRUE(names[2].ends_with("_03.mp4")) << names[2];
  // The camera's own files are gone; the page released its camera.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("camera-")) << entry.path();
  }
  EXPECT_EQ(released_.size(), 1u);
}

// 7503 seconds are 125 minutes and 3 seconds, which shows that the minutes grow past two digits
// and do not turn into hours.
TEST(ElapsedTextTest, MinutesTakeAsManyDigitsAsTheyNeed) {
  for (auto [seconds, text] :
       {std::pair{0, "00:00"}, std::pair{65, "01:05"}, std::pair{7503, "125:03"}}) {
    EXPECT_EQ(elapsedText(std::chrono::seconds(seconds)), text);
  }
}

}  // namespace
}  // namespace app
