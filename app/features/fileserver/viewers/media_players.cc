/*
 * Shows video and plays sound through widgets whose states each own one media player. initState
 * creates the player and starts an asynchronous open; build never waits for it and draws whatever
 * the player has at that moment. The two video widgets differ in their start: one turns a local
 * path into a URI and plays at once, the other takes its source unchanged and follows its active
 * flag. The audio sheet listens to its player, so a notification rebuilds the button, the slider
 * and the times from the player's current state.
 */
#include "app/features/fileserver/viewers/media_players.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/media_time.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/platform_views/platform_views.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using std::chrono::milliseconds;
using Headers = ui::MediaPlayer::Headers;

// The comparison is case-sensitive and looks at the prefix alone; VideoScreenState takes whatever
// fails it for a local path.
bool isWebAddress(const std::string& source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

// A player owned by its widget from creation to disposal, opened once.
class PlayerState {
 protected:
  // Must run before build or a task touches player_, which is null until then; the states here
  // call it first in initState.
  void makePlayer(ui::WidgetRef& ref) {
    player_ = std::make_unique<ui::MediaPlayer>(*ref.read(platformMessengerProvider));
  }
  std::unique_ptr<ui::MediaPlayer> player_;
};

class VideoScreen : public ui::ConsumerStatefulWidget {
 public:
  VideoScreen(std::string source, std::string title)
      : source(std::move(source)), title(std::move(title)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string source, title;
};

class VideoScreenState : public ui::ConsumerState<VideoScreen>, PlayerState {
 public:
  void initState() override {
    makePlayer(ref());
    const std::string& source = widget().source;
    // The player is opened by URI, so a path such as /v/a.mp4 goes through fileUri, while a web
    // address is passed on as it stands.
    std::string uri = isWebAddress(source) ? source : fileUri(source);
    ui::spawnFor(*this, [this, uri](ui::SafeContext) -> ui::Task<void> {
      try {
        // The last argument starts playback as part of opening, so no play call follows; the empty
        // braces mean no request headers.
        auto opened = player_->open(uri, {}, true);
        co_await std::move(opened);
      } catch (const std::exception&) {
        // The surface stays black.
      }
    });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    const ui::Color black(0xFF000000), white(0xFFFFFFFF);
    return ui::Scaffold(
        {.appBar =
             ui::AppBar({.title = ui::Text(widget().title,
                                           {.style = ui::TextStyle{.fontSize = 15, .color = white},
                                            .maxLines = 1,
                                            .ellipsis = true}),
                         .background = black}),
         .body = ui::SafeArea(ui::VideoSurface(*player_), false),
         .background = black});
  }
};

std::unique_ptr<ui::StateBase> VideoScreen::createState() const {
  return std::make_unique<VideoScreenState>();
}

class VideoPage : public ui::ConsumerStatefulWidget {
 public:
  VideoPage(std::string source, Headers headers, bool active, ui::Key key)
      : ui::ConsumerStatefulWidget(std::move(key)),
        source(std::move(source)),
        headers(std::move(headers)),
        active(active) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string source;
  Headers headers;
  bool active;
};

// Keeps playback in step with the widget's active flag: didUpdateWidget reacts to a change, and
// the open task compares once more when it finishes, because a change during opening may have come
// too early to take hold.
class VideoPageState : public ui::ConsumerState<VideoPage>, PlayerState {
 public:
  void initState() override {
    makePlayer(ref());
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      try {
        auto opened = player_->open(widget().source, widget().headers, widget().active);
        co_await std::move(opened);
        // Turned while it opened: follow the page as it is now.
        if (widget().active != player_->state().playing) follow();
      } catch (const std::exception&) {
        // The surface stays black.
      }
    });
  }

  // Acts on a change of active alone. Source and headers are read when the player is opened from
  // initState, so a rebuild with another source keeps the media already opened.
  void didUpdateWidget(const VideoPage& old) override {
    if (old.active != widget().active) follow();
  }

  ui::WidgetPtr build(ui::BuildContext&) override { return ui::VideoSurface(*player_); }

 private:
  // Reads active inside the task and not from an argument, so the command matches the widget as it
  // is when the task runs.
  void follow() {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      auto turned = widget().active ? player_->play() : player_->pause();
      co_await std::move(turned);
    });
  }
};

std::unique_ptr<ui::StateBase> VideoPage::createState() const {
  return std::make_unique<VideoPageState>();
}

class AudioSheet : public ui::ConsumerStatefulWidget {
 public:
  AudioSheet(std::string path, std::string title)
      : path(std::move(path)), title(std::move(title)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string path, title;
};

// Moves from a spinner to either the controls or an error text. Opening sets ready_ or failed_,
// never both, and neither is reset, so the sheet does not retry by itself.
class AudioSheetState : public ui::ConsumerState<AudioSheet>, PlayerState {
 public:
  void initState() override {
    makePlayer(ref());
    // The callback changes no field: position, duration and playing live in the player, and the
    // empty setState merely asks for a build that reads them again.
    listener_ = player_->addListener([this] { setState([] {}); });
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      try {
        // Opens paused, so that ready_ is set and the controls are due before sound begins.
        auto opened = player_->open(fileUri(widget().path), {}, false);
        co_await std::move(opened);
      } catch (const std::exception&) {
        // Returning here skips play, which would have nothing to play after a failed open.
        setState([this] { failed_ = true; });
        co_return;
      }
      // play runs outside the try block, so a failure to start does not replace the controls with
      // the download error.
      setState([this] { ready_ = true; });
      auto playing = player_->play();
      co_await std::move(playing);
    });
  }

  // The listener captures this, so it has to go before the state does; otherwise a late
  // notification would call setState on a closed sheet.
  void dispose() override { player_->removeListener(listener_); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    // The handoff and the path are captured by value and the task is started with spawn, not
    // spawnFor, so sharing uses nothing of this state and does not depend on the sheet staying
    // open.
    auto handoff = ref().read(desktopHandoffProvider);
    auto share = [handoff, path = widget().path] { ui::spawn(shareFileLogged(handoff, path)); };
    ui::Widgets column{
        ui::Row({ui::Icon({.name = "audiotrack", .color = scheme.primary}), ui::Gap(12),
                 ui::Expanded(ui::Text(widget().title, {.maxLines = 1, .ellipsis = true})),
                 ui::IconButton({.onPressed = share,
                                 .icon = ui::Icon({.name = "share"}),
                                 .tooltip = t.wcShare(),
                                 .key = ui::Key("audio-share")})})};
    column.push_back(ui::Gap(12));
    if (failed_) {
      column.push_back(
          ui::Text(t.wcDownloadFailed(), {.style = ui::TextStyle{.color = scheme.error}}));
    } else if (ready_) {
      column.push_back(controls());
    } else {
      column.push_back(ui::Center(ui::CircularProgressIndicator()));
    }
    return ui::Padding({20, 0, 20, 20}, ui::Column(ui::FlexArgs{
                                            .children = std::move(column),
                                            .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                            .mainAxisSize = ui::MainAxisSize::min}));
  }

 private:
  // Builds the controls from the player's state at build time. The button and slider callbacks do
  // not keep that snapshot; they go back to the player when used.
  ui::WidgetPtr controls() {
    const ui::MediaState& s = player_->state();
    const double duration = double(s.duration.count());
    // Holds the position inside the slider's range: 180040 ms of 180000 becomes 180000. The inner
    // max keeps the upper bound from falling below 0, since std::clamp is undefined when its
    // bounds are reversed.
    const double position = std::clamp(double(s.position.count()), 0.0, std::max(0.0, duration));
    auto toggle = [this] {
      ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
        // Read at the tap, because playback may have stopped or moved on since the button was
        // built.
        const ui::MediaState& now = player_->state();
        if (now.playing) {
          auto paused = player_->pause();
          co_await std::move(paused);
          co_return;
        }
        // At the end of the track, play starts over: with position and duration both 180000 ms it
        // seeks to 0 first. A duration of 0 is excluded, as 0 >= 0 would otherwise count as the
        // end.
        if (now.duration > milliseconds(0) && now.position >= now.duration) {
          auto rewound = player_->seekTo(milliseconds(0));
          co_await std::move(rewound);
        }
        auto played = player_->play();
        co_await std::move(played);
      });
    };
    auto seek = [this](double v) {
      ui::spawnFor(*this, [this, v](ui::SafeContext) -> ui::Task<void> {
        // The slider works in fractional milliseconds and the player in whole ones, so 1234.6
        // becomes 1235.
        auto sought = player_->seekTo(milliseconds(std::llround(v)));
        co_await std::move(sought);
      });
    };
    auto play = ui::FilledButton(
        {.onPressed = toggle,
         .icon = ui::Icon({.name = s.playing ? "pause" : "play_arrow", .size = 34.0}),
         .key = ui::Key("audio-play")});
    // With a duration of 0 the range becomes 0 to 1 instead of empty, and the clamped position of
    // 0 still lies within it.
    auto slider = ui::Slider({.value = position,
                              .min = 0,
                              .max = duration < 1 ? 1 : duration,
                              .onChanged = seek,
                              .key = ui::Key("audio-position")});
    return ui::Column(ui::FlexArgs{
        .children = {ui::Row({play, ui::Expanded(slider)}),
                     ui::Row(ui::FlexArgs{
                         .children = {ui::Text(
                                          formatMediaTime(milliseconds(std::llround(position))),
                                          {.key = ui::Key("audio-position-text")}),
                                      ui::Text(formatMediaTime(s.duration),
                                               {.key = ui::Key("audio-duration-text")})},
                         .mainAxisAlignment = ui::MainAxisAlignment::spaceBetween})},
        .mainAxisSize = ui::MainAxisSize::min});
  }

  // Handed out by addListener in initState and needed by dispose to remove that same listener.
  ui::Listenable::ListenerId listener_{};
  bool ready_ = false;
  bool failed_ = false;
};

std::unique_ptr<ui::StateBase> AudioSheet::createState() const {
  return std::make_unique<AudioSheetState>();
}

}  // namespace

ui::WidgetPtr VideoPlayerScreen(std::string source, std::string title) {
  return std::make_shared<VideoScreen>(std::move(source), std::move(title));
}

ui::WidgetPtr VideoPlayerPage(std::string source, Headers headers, bool active, ui::Key key) {
  return std::make_shared<VideoPage>(std::move(source), std::move(headers), active, std::move(key));
}

ui::Task<void> showAudioPlayer(ui::SafeContext c, std::string path, std::string title) {
  // The builder copies path and title into the sheet instead of moving them, so it can be called
  // again with both intact. The sheet's bool result is awaited but not used.
  auto closed = c.showModalBottomSheet<bool>(
      [path = std::move(path), title = std::move(title)](ui::BuildContext&,
                                                         const ui::Close<bool>&) {
        return std::make_shared<AudioSheet>(path, title);
      },
      {.showDragHandle = true, .scrollControlled = true});
  co_await std::move(closed);
}

}  // namespace app
