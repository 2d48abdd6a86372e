/*
 * Runs a full-screen camera page and turns what the user shoots into one saved series.
 * PhotoCapture::shoot lets one page run at a time, opens it through capturePhotosWithCamera and
 * hands the returned paths to saveCaptureSeries. The page state lists the cameras, opens one
 * controller and gates its buttons with opening_, shooting_ and recording_. A photo or video goes
 * from the camera's file through keepCapture into captures_, and finish() passes that list to the
 * close callback. Opening and releasing a controller run to their end even when the page goes;
 * closed_ tells an open in flight that it is no longer wanted.
 */
#include "app/features/home/camera_capture.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/util/capture_name.h"
#include "app/core/util/capture_series.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/camera/camera.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/platform_views/platform_views.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Captures = std::vector<std::string>;
using platform::CameraController;

const ui::Color kBlack(0xFF000000);
const ui::Color kWhite(0xFFFFFFFF);
const ui::Color kRed(0xFFE53935);

// Into a new temporary file under a capture name; the camera's own file is removed. None on a
// failure, which drops the capture.
std::optional<std::string> keepCapture(const std::string& file, const char* extension) {
  std::optional<std::filesystem::path> kept;
  // A failed copy is swallowed here so that the removal below still runs; `kept` then stays empty
  // and marks the failure.
  try {
    kept = copyToFreeName(privateTempDir(), captureFileName(extension), file);
  } catch (const std::exception&) {
  }
  // With an error code the removal does not throw, so a camera file that cannot be deleted does
  // not cost the copy already made.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  if (!kept) return std::nullopt;
  return kept->string();
}

// Opened and initialised to its end even when the page goes meanwhile; then released at once.
ui::Task<std::shared_ptr<CameraController>> openController(ui::BinaryMessenger& messenger,
                                                           platform::CameraDescription camera,
                                                           std::shared_ptr<const bool> pageClosed) {
  auto controller = std::make_shared<CameraController>(messenger, std::move(camera));
  // A catch handler may not contain co_await, so the failure is stored and the controller is
  // disposed of after the handler.
  std::exception_ptr failure;
  try {
    co_await controller->initialize();
    // The flag is read after the wait, because the page may close while the camera initialises.
    if (!*pageClosed) co_return controller;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached when initialising failed or the page closed. An error from dispose is swallowed so
  // that the first failure is the one rethrown.
  try {
    co_await controller->dispose();
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);
  // Null means that the camera opened but the page had closed by then.
  co_return nullptr;
}

// Takes the pointer by value: the task's own copy keeps the controller alive until dispose has
// finished, after the page has given up its member.
ui::Task<void> releaseController(std::shared_ptr<CameraController> controller) {
  try {
    co_await controller->dispose();
  } catch (...) {
  }
}

// Carries just the close callback; what changes while the page is open lives in
// CameraCaptureState.
class CameraCaptureScreen : public ui::StatefulWidget {
 public:
  explicit CameraCaptureScreen(ui::Close<Captures> close) : close_(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  const ui::Close<Captures>& close() const { return close_; }

 private:
  ui::Close<Captures> close_;
};

// Holds the page's whole state. The tasks change it through setState around their waits, and build
// derives from it which buttons get a callback.
class CameraCaptureState : public ui::State<CameraCaptureScreen> {
 public:
  void initState() override {
    ui::spawnFor(*this, [this](ui::SafeContext c) { return open(c); });
  }

  // The flag is set first, so an open still in flight releases its own controller. A controller
  // already held is released in a task that does not depend on this state object.
  void dispose() override {
    *closed_ = true;
    // The tick callback captures `this`, so the timer is dropped before the state goes.
    timer_ = {};
    if (controller_) ui::runToEnd(releaseController(std::move(controller_)));
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // The close button, the done button and the back gesture share this, so each way out stops a
    // running video and returns the captures.
    auto finish = [this] {
      ui::spawnFor(*this, [this](ui::SafeContext) { return this->finish(); });
    };
    std::vector<ui::WidgetPtr> actions;
    if (cameras_.size() > 1) {
      // Left empty while recording or opening, which disables the button: switching gives up the
      // current controller, and a recording needs it.
      std::function<void()> switchCamera;
      if (!recording_ && !opening_) {
        switchCamera = [this] {
          // Wraps round to the first camera: with two cameras and index_ 1, (1 + 1) % 2 gives 0.
          const int next = (index_ + 1) % int(cameras_.size());
          ui::spawnFor(*this, [this, next](ui::SafeContext c) { return openCamera(c, next); });
        };
      }
      actions.push_back(ui::IconButton({.onPressed = switchCamera,
                                        .icon = ui::Icon({.name = "cameraswitch"}),
                                        .tooltip = texts.cameraSwitch(),
                                        .foreground = kWhite,
                                        .key = ui::Key("camera-switch")}));
    }
    // The back gesture may not pop the route by itself, since the page would then go without
    // handing over captures_. It is turned into finish() instead.
    return ui::PopScope(
        {.child = ui::Scaffold(
             {.appBar = ui::AppBar({.leading = ui::IconButton({.onPressed = finish,
                                                               .icon = ui::Icon({.name = "close"}),
                                                               .tooltip = texts.miscDone(),
                                                               .foreground = kWhite,
                                                               .key = ui::Key("camera-close")}),
                                    .title = ui::Text(texts.cameraTitle(),
                                                      {.style = ui::TextStyle{.color = kWhite}}),
                                    .actions = std::move(actions),
                                    .background = kBlack}),
              .body = body(texts),
              .bottomBar = bottomBar(texts, finish),
              .background = kBlack}),
         .canPop = false,
         .onPopInvoked = [finish](bool didPop) {
           // When didPop is true the page is already leaving, and finishing again would close it a
           // second time.
           if (!didPop) finish();
         }});
  }

 private:
  enum class Problem { none, noCamera, fail };

  // A problem text goes before the spinner, and the spinner before the preview. From the ratio
  // line on, controller_ is therefore set and initialised.
  ui::WidgetPtr body(const AppLocalizations& texts) {
    auto centred = [](std::string text) {
      return ui::Center(ui::Text(std::move(text), {.style = ui::TextStyle{.color = kWhite},
                                                   .textAlign = ui::TextAlign::center}));
    };
    if (problem_ == Problem::noCamera) return centred(texts.cameraNone());
    if (problem_ == Problem::fail) return centred(texts.cameraOpenFailed());
    if (opening_ || !controller_ || !controller_->initialized()) {
      return ui::Center(ui::CircularProgressIndicator({.color = kWhite}));
    }
    // Copied out for the layout callback, so that it need not reach into controller_, which a
    // switch or a close empties.
    const double ratio = controller_->aspectRatio();
    const std::int64_t id = controller_->id();
    std::vector<ui::WidgetPtr> layers = {
        ui::LayoutBuilder([ratio, id](ui::BuildContext&, ui::Size size) {
          // Landscape screens show the preview as the camera gives it, portrait ones turned.
          const double shown = size.width > size.height ? ratio : 1 / ratio;
          // Fits the preview by width first, then by height if it would be too tall. With a ratio
          // of 16/9 on 360 x 500, shown is 9/16 and the height comes to 640; that exceeds 500, so
          // the box becomes 281.25 x 500.
          double width = size.width, height = size.width / shown;
          if (height > size.height) {
            height = size.height;
            width = height * shown;
          }
          return ui::Center(ui::SizedBox(
              width, height,
              ui::PlatformView("camera", ui::Map{{"id", id}}, ui::Key("camera-preview"))));
        })};
    if (recording_) {
      // Left and right at 0 stretch this layer across the stack, which lets Center put the clock
      // in the middle of the top edge.
      layers.push_back(ui::Positioned(
          {.child = ui::Center(ui::Box(
               {.child = ui::Row(
                    {.children =
                         {ui::Box({.color = kRed, .circle = true, .width = 10, .height = 10}),
                          ui::SizedBox(6),
                          ui::Text(elapsedText(elapsed_), {.style = ui::TextStyle{.color = kWhite},
                                                           .key = ui::Key("camera-elapsed")})},
                     .mainAxisSize = ui::MainAxisSize::min}),
                .color = ui::Color(0x99000000),
                .radius = 12,
                .padding = ui::EdgeInsets::symmetric(10, 4)})),
           .left = 0,
           .top = 12,
           .right = 0}));
    }
    return ui::Stack({.children = std::move(layers)});
  }

  ui::WidgetPtr bottomBar(const AppLocalizations& texts, const std::function<void()>& finish) {
    // controller_ is empty during a switch and after a failed open, so both shooting buttons are
    // disabled then.
    const bool ready = controller_ && controller_->initialized() && !opening_;
    std::function<void()> shoot;
    if (ready && !shooting_ && !recording_) {
      shoot = [this] { ui::spawnFor(*this, [this](ui::SafeContext) { return takePhoto(); }); };
    }
    std::function<void()> record;
    // Unlike the shutter, this stays enabled while recording, because the same button stops the
    // video.
    if (ready && !shooting_) {
      record = [this] { ui::spawnFor(*this, [this](ui::SafeContext) { return toggleVideo(); }); };
    }
    ui::WidgetPtr shutterFace =
        shooting_ ? ui::CircularProgressIndicator({.color = kBlack})
                  : ui::Icon({.name = "photo_camera",
                              .size = 32,
                              .color = recording_ ? ui::Color(0x66000000) : kBlack});
    return ui::Box(
        {.child = ui::Row(
             {.children =
                  {ui::Text(
                       captures_.empty() ? "" : "🖼 " + std::to_string(captures_.size()),
                       {.style = ui::TextStyle{.color = kWhite}, .key = ui::Key("camera-count")}),
                   ui::IconButton(
                       {.onPressed = shoot,
                        .icon = ui::Box({.child = ui::Center(std::move(shutterFace)),
                                         .color = recording_ ? ui::Color(0x99FFFFFF) : kWhite,
                                         .circle = true,
                                         .width = 64,
                                         .height = 64}),
                        .key = ui::Key("camera-shutter")}),
                   ui::IconButton({.onPressed = record,
                                   .icon = ui::Box({.child = ui::Center(ui::Icon(
                                                        {.name = recording_ ? "stop" : "videocam",
                                                         .color = kWhite})),
                                                    .color = kBlack,
                                                    .borderWidth = 3,
                                                    .borderColor = kRed,
                                                    .circle = true,
                                                    .width = 56,
                                                    .height = 56}),
                                   .key = ui::Key("camera-record")}),
                   ui::TextButton({.onPressed = finish,
                                   .child = ui::Text(texts.miscDone()),
                                   .foreground = kWhite,
                                   .key = ui::Key("camera-done")})},
              .mainAxisAlignment = ui::MainAxisAlignment::spaceEvenly}),
         .color = kBlack,
         .padding = ui::EdgeInsets::symmetric(8, 12)});
  }

  // Runs once from initState: lists the cameras, picks the starting one and opens it. A failed
  // listing ends as Problem::fail, an empty one as Problem::noCamera.
  ui::Task<void> open(ui::SafeContext c) {
    try {
      auto listing = platform::availableCameras(*c.read(platformMessengerProvider));
      cameras_ = co_await std::move(listing);
      if (cameras_.empty()) {
        setState([this] {
          problem_ = Problem::noCamera;
          opening_ = false;
        });
        co_return;
      }
      // An empty stored name skips the search and an unknown one matches nothing; in both cases
      // start stays 0, the first camera. Among equal names the first wins.
      const std::string preferred = c.read(routingRepositoryProvider)->getDefaultCameraName();
      int start = 0;
      for (int i = 0; !preferred.empty() && i < int(cameras_.size()); ++i) {
        if (cameras_[i].name == preferred) {
          start = i;
          break;
        }
      }
      // openCamera turns a failed opening into Problem::fail itself; the handler below takes what
      // is thrown before that, such as by the listing.
      co_await openCamera(c, start);
    } catch (const std::exception&) {
      setState([this] {
        problem_ = Problem::fail;
        opening_ = false;
      });
    }
  }

  // Serves both the first opening and a switch. `index` must lie within cameras_.
  ui::Task<void> openCamera(ui::SafeContext c, int index) {
    setState([this] { opening_ = true; });
    // Moving the pointer out leaves controller_ null at once, so nothing can shoot with the old
    // camera while it is being released. The release is not awaited.
    if (controller_) ui::runToEnd(releaseController(std::move(controller_)));
    // Opened by the app, so that a controller the page no longer wants is still released.
    auto opening =
        ui::runToEnd(openController(*c.read(platformMessengerProvider), cameras_[index], closed_));
    try {
      auto controller = co_await std::move(opening);
      setState([&] {
        controller_ = std::move(controller);
        // Set on success alone: if switching from 0 to 1 fails, index_ stays 0 and the next press
        // tries camera 1 again.
        index_ = index;
        opening_ = false;
        problem_ = Problem::none;
      });
    } catch (const std::exception&) {
      setState([this] {
        opening_ = false;
        problem_ = Problem::fail;
      });
    }
  }

  ui::Task<void> takePhoto() {
    // Checked again here because the button's callback comes from an earlier build, and the state
    // may have changed since.
    if (!controller_ || !controller_->initialized() || shooting_ || recording_) co_return;
    setState([this] { shooting_ = true; });
    // The local pointer keeps the controller alive across the wait, even if the page gives up its
    // own.
    auto controller = controller_;
    try {
      auto taking = controller->takePicture();
      const std::string picture = co_await std::move(taking);
      // captures_ grows before the setState below, whose rebuild then shows the new count.
      if (auto kept = keepCapture(picture, "jpg")) captures_.push_back(*kept);
    } catch (const std::exception&) {
      // A photo that failed is dropped without a word.
    }
    // Stands after the handler so that a failed photo also frees the buttons.
    setState([this] { shooting_ = false; });
  }

  // Starts or stops a video, depending on recording_. A start that fails leaves the page as it
  // was.
  ui::Task<void> toggleVideo() {
    if (!controller_ || !controller_->initialized() || shooting_) co_return;
    if (recording_) {
      co_await stopVideo();
      co_return;
    }
    auto controller = controller_;
    try {
      auto starting = controller->startVideoRecording();
      co_await std::move(starting);
    } catch (const std::exception&) {
      co_return;
    }
    // The clock is reset together with showing it, so a second video does not begin with the time
    // of the first.
    setState([this] {
      elapsed_ = std::chrono::seconds(0);
      recording_ = true;
    });
    // Started after the camera has confirmed the recording. elapsed_ counts ticks of one second;
    // it does not measure the video.
    timer_ = ui::Timer::periodic(std::chrono::seconds(1), [this] {
      setState([this] { elapsed_ += std::chrono::seconds(1); });
    });
  }

  // Used by the record button and by finish(). The clock stops first, while recording_ stays true
  // until the file is kept, so the shutter remains disabled meanwhile.
  ui::Task<void> stopVideo() {
    timer_ = {};
    auto controller = controller_;
    try {
      auto stopping = controller->stopVideoRecording();
      const std::string video = co_await std::move(stopping);
      if (auto kept = keepCapture(video, "mp4")) captures_.push_back(*kept);
    } catch (const std::exception&) {
      // A video that failed is dropped without a word.
    }
    // Also reached when stopping failed, so the page does not stay in its recording look.
    setState([this] { recording_ = false; });
  }

  // A running video is stopped and added to captures_ before the list is handed over. stopVideo
  // swallows camera failures, so they do not keep the page from closing.
  ui::Task<void> finish() {
    if (recording_ && controller_) co_await stopVideo();
    widget().close()(captures_);
  }

  std::vector<platform::CameraDescription> cameras_;
  int index_ = 0;
  // Null until a camera has opened, during a switch, after a failed open and once the page is
  // disposed.
  std::shared_ptr<CameraController> controller_;
  // Shared, because openController may still read it after this state object is gone.
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
  // Starts true so that the first build shows the spinner while the cameras are being listed.
  bool opening_ = true;
  bool shooting_ = false;
  bool recording_ = false;
  std::chrono::seconds elapsed_{0};
  ui::Timer timer_;
  // Paths of the kept copies in the order taken, which is also the order they are saved in.
  Captures captures_;
  Problem problem_ = Problem::none;
};

// Defined down here because make_unique needs the complete state class, which itself names the
// screen class as its template argument.
std::unique_ptr<ui::StateBase> CameraCaptureScreen::createState() const {
  return std::make_unique<CameraCaptureState>();
}

// One shoot for the whole app; a shoot dropped with its screen lets the next one in.
bool shootInProgress = false;

}  // namespace

// Minutes are not folded into hours: 7503 seconds give 7503 / 60 = 125 and a rest of 3, so
// "125:03". The casts match %lld whatever type the count has.
std::string elapsedText(std::chrono::seconds elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(elapsed.count() / 60),
                static_cast<long long>(elapsed.count() % 60));
  return text;
}

ui::Task<Captures> capturePhotosWithCamera(ui::SafeContext screen) {
  auto page = screen.pushPage<Captures>([](ui::BuildContext&, const ui::Close<Captures>& close) {
    return ui::make<CameraCaptureScreen>(close);
  });
  // A page that ends without a result counts as one without captures.
  co_return (co_await std::move(page)).value_or(Captures{});
}

ui::Task<int> PhotoCapture::shoot(ui::SafeContext screen, std::string root) {
  // Nothing suspends between this test and setting the flag, so two shoots on the same loop cannot
  // both get past it.
  if (shootInProgress) co_return 0;
  shootInProgress = true;
  // Clears the flag when the coroutine's frame is destroyed, which covers a normal return, an
  // exception and a shoot dropped while it waits.
  struct Release {
    ~Release() { shootInProgress = false; }
  } release;
  auto capturing = capturePhotosWithCamera(screen);
  const Captures captures = co_await std::move(capturing);
  // The guard is still alive here, so a new shoot cannot begin until this series has been saved.
  co_return saveCaptureSeries(captures, root);
}

}  // namespace app
