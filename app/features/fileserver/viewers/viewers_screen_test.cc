// The viewers on the widget layer, over the tester's fake program: links and shortcuts handed
// to the desktop, documents, wheel and slider zoom, fit modes, the players, the archive
// browser, and files dropped in and dragged out.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/util/private_temp.h"
#include "app/features/fileserver/viewers/archive_browser_screen.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/file_drag_drop.h"
#include "app/features/fileserver/viewers/media_players.h"
#include "app/features/fileserver/viewers/text_views.h"
#include "app/features/fileserver/viewers/viewer_test_channels.h"
#include "app/features/fileserver/viewers/zoomable_view.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/run_program.h"
#include "app/test_support/temp_dir.h"
#include "ui/app/app.h"
#include "ui/channels/channel_errors.h"
#include "ui/platform_views/media_player.h"
#include "ui/router/navigator.h"
#include "ui/router/router.h"
#include "ui/screen/spawn_for.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/listenable_builder.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Return;
using ::testing::Throw;

constexpr const char* kVpn = "skelvan/vpn";

// The fixture holds a fake platform, a widget tester on it and a router for the page under test. A
// test sets its expectations first, mounts a page with show(), sends events, and pumps before it
// looks at the tree, or uses settle() when worker threads are involved.
class ViewersTest : public ::testing::Test {
 protected:
  ViewersTest() {
    // These four calls may come any number of times and get an empty answer. "create" is left out
    // on purpose: its answer carries the player's id and duration, so a test that opens a player
    // sets that expectation itself.
    testing::serveViewerChannels(tester_.platform(), {"play", "pause", "seek", "dispose"});
  }
  ~ViewersTest() override {
    // The page is unmounted here, while the members still live. Members go in reverse order of
    // declaration, so router_ would otherwise be destroyed before the tester whose App holds a
    // bare pointer to it.
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
  }

  // Mounts the page as the sole route of a fresh App, with the localizations delegate that
  // supplies its texts. A test may call it several times to replace what is shown.
  void show(std::function<ui::WidgetPtr()> page) {
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .routes = {{"/", [page](ui::BuildContext&, const ui::RouteState&) { return page(); }}}});
    tester_.pumpWidget(ui::App(
        {.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = router_.get()}));
    tester_.pump();
  }
  // Lets work on the worker threads come back.
  void settle(const std::function<bool()>& until) {
    // The pump inside the condition turns results that have come back into widgets before until()
    // looks at the tree. A failed ASSERT leaves this helper but not the calling test, so the
    // test's later checks still run and fail as well.
    ASSERT_TRUE(tester_.loop().runUntil([&] {
      tester_.pump();
      return until();
    }));
    tester_.pump();
  }
  ::testing::MockFunction<ui::Value(const ui::Value&)>& openUrl() {
    return tester_.platform().method(kVpn, "openUrl");
  }
  ::testing::MockFunction<ui::Value(const ui::Value&)>& media(const char* m) {
    return tester_.platform().method(ui::kMediaChannel, m);
  }
  std::vector<std::string> mediaCalls() {
    std::vector<std::string> calls;
    for (const auto& c : tester_.platform().calls()) {
      // The subscription to a player's events also passes over this channel as "listen". It is
      // left out so that the tests can compare plain sequences such as create, play, seek, play.
      if (c.channel == ui::kMediaChannel && c.method != "listen") calls.push_back(c.method);
    }
    return calls;
  }
  static ui::Value url(const std::string& u) { return ui::Map{{"url", u}}; }
  // Counts by method name over the calls of all channels since the fixture was made, so the figure
  // grows through a test: the archive test waits for 1 and later for 2.
  int callsTo(const std::string& method) {
    int n = 0;
    for (const auto& c : tester_.platform().calls()) n += c.method == method;
    return n;
  }

  // Declared before the tester and so destroyed after it: the files outlast the pages that read
  // them.
  testing::TempDir dir_{"viewers"};
  // The override sends the program's platform messages to the tester's own fake. The closure names
  // tester_ while that is still being built, which works because it is not run until the provider
  // is read.
  ui::WidgetTester tester_{{.windowSize = {800, 600},
                            .overrides = {platformMessengerProvider.overrideWith(
                                [this](ui::Ref&) { return &tester_.platform().messenger(); })}}};
  std::unique_ptr<ui::Router> router_;
};

TEST_F(ViewersTest, LinksAndWebShortcutsOpenInTheDesktopAndOtherShortcutsGetNoButton) {
  EXPECT_CALL(openUrl(), Call(url("HTTPS://A.EXAMPLE/Q"))).WillOnce(Return(true));
  EXPECT_CALL(openUrl(), Call(url("https://b.example"))).WillOnce(Return(false));
  EXPECT_CALL(openUrl(), Call(url("https://c.example/x"))).WillOnce(Return(true));
  show([] {
    return TextFileBody(
        "[InternetShortcut]\r\nURL=b.example\r\nsee HTTPS://A.EXAMPLE/Q, or "
        "https://c.example/x.",
        "site.url");
  });
  tester_.tap(tester_.key(ui::Key("shortcut-open")));
  tester_.pump();
  auto links = tester_.single(tester_.kind("richText"));
  // The text has two links, yet the taps carry 1 and 4: the number is not a running count of
  // links. Changing the wording or punctuation of the text can therefore change which numbers hit
  // a link.
  tester_.send(links, ui::EventKind::linkTap, 1);
  tester_.send(links, ui::EventKind::linkTap, 4);
  tester_.pump();

  // Shortcuts to a local file or a network share must offer neither the button nor its label. With
  // openUrl already under expectations, a call for one of these addresses would match none of them
  // and fail the test.
  for (std::string link : {"file:///etc/passwd", "smb://nas/x"}) {
    show([link] { return TextFileBody("[InternetShortcut]\nURL=" + link + "\n", "x.url"); });
    EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("shortcut-open")))) << link;
    EXPECT_FALSE(tester_.exists(tester_.text("Go to link"))) << link;
  }
}

// The three outcomes stay apart: true when the desktop took the address, false when nothing
// handles it, and the platform's exception when the launch itself failed. Callers rely on this to
// decide whether to show an error.
TEST_F(ViewersTest, ALaunchThatFailsIsToldFromOneThatNoHandlerTakes) {
  EXPECT_CALL(openUrl(), Call(url("file:///x"))).WillOnce(Return(true));
  EXPECT_CALL(openUrl(), Call(url("file:///y"))).WillOnce(Return(false));
  EXPECT_CALL(openUrl(), Call(url("file:///z")))
      .WillOnce(Throw(ui::PlatformException("open_failed", "no such program")));
  DesktopHandoff handoff(tester_.platform().messenger());
  // Starts the task and turns the loop until it has finished. An exception is kept in the finished
  // future and thrown by await_resume(), which is why the EXPECT_ macros wrap that call.
  auto run = [this](ui::Task<bool> task) {
    auto done = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return done.isCompleted(); }));
    return done;
  };
  EXPECT_TRUE(run(handoff.open("file:///x")).await_resume());
  EXPECT_FALSE(run(handoff.open("file:///y")).await_resume());
  EXPECT_THROW(run(handoff.open("file:///z")).await_resume(), ui::PlatformException);
}

// Subject and body are percent-encoded: the space becomes %20 and the ampersand %26, since a bare
// & would end the body and begin another field. Sharing files completes with an exception and
// without an openUrl call, which would match no expectation here.
TEST_F(ViewersTest, SharedTextIsAMailtoAddressAndSharedFilesAreRefused) {
  EXPECT_CALL(openUrl(), Call(url("mailto:?subject=S%20s&body=a%26b"))).WillOnce(Return(true));
  DesktopHandoff handoff(tester_.platform().messenger());
  auto text = ui::start(handoff.shareText("a&b", "S s"));
  auto files = ui::start(handoff.shareFiles({"/tmp/x"}));
  ASSERT_TRUE(tester_.loop().runUntil([&] { return text.isCompleted() && files.isCompleted(); }));
  EXPECT_NO_THROW(text.await_resume());
  EXPECT_THROW(files.await_resume(), ui::PlatformException);
}

TEST_F(ViewersTest, DocumentsShowASpinnerThenThePageOrThePlaceholder) {
  // Both pages hold the same kind of multipart text and differ in their extension. The .MHT one,
  // in capitals, is unpacked to its HTML part; the .html one is shown as it stands, so its
  // boundary line must be found in the page. Each temporary stream is closed at the end of its
  // statement, so the file is complete before it is read.
  std::ofstream(dir_ / "page.MHT") << "Content-Type: multipart/related; boundary=\"b\"\n\n--b\n"
                                      "Content-Type: text/html\n\n<p>from the archive</p>\n--b--\n";
  std::ofstream(dir_ / "page.html") << "Content-Type: multipart/related; boundary=\"b\"\n\n--b\n"
                                       "Content-Type: text/html\n\n<p>x</p>\n--b--\n";
  // The byte E9 followed by "<" is not valid UTF-8, so this file gets the placeholder, like the
  // empty and the missing one.
  std::ofstream(dir_ / "latin1.html") << "<p>caf\xe9</p>";
  std::ofstream(dir_ / "empty.html");

  struct Case {
    std::string file;
    std::optional<std::string> shown;  // part of the page; none: the placeholder
  };
  const std::vector<Case> cases = {{"page.MHT", "<p>from the archive</p>"},
                                   {"page.html", "boundary=\"b\""},
                                   {"latin1.html", std::nullopt},
                                   {"empty.html", std::nullopt},
                                   {"missing.html", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The first half drives the view by hand: a future that is still open gives the spinner, and
    // completing it gives the web view. The second half then loads the case's file for real.
    ui::Completer<std::string> pending;
    show([future = pending.future()] { return HtmlDocView(future); });
    EXPECT_TRUE(tester_.exists(tester_.kind("progress")));
    pending.complete("<p>late</p>");
    tester_.pump();
    EXPECT_FALSE(tester_.exists(tester_.kind("progress")));
    EXPECT_TRUE(tester_.exists(tester_.kind("platformView")));
    auto loaded = loadLocalHtml(dir_ / c.file);
    show([loaded, file = c.file] { return HtmlDocView(loaded); });
    // The test keeps its own copy of the future the page was given, so it can wait for exactly
    // that load before judging the page.
    settle([&] { return loaded.isCompleted(); });
    // The placeholder must be there exactly when the case names no text, so one comparison covers
    // both directions.
    EXPECT_EQ(tester_.exists(tester_.key(ui::Key("html-placeholder"))), !c.shown);
    if (c.shown) {
      const auto& view = tester_.node(tester_.kind("platformView"));
      std::string html = view.props.find("params")->asMap().find("html")->asString();
      EXPECT_NE(html.find(*c.shown), std::string::npos) << html;
    }
  }
}

TEST_F(ViewersTest, TheWheelZoomsInStepsOfOnePointOneFiveAndTheSliderSetsTheScale) {
  // Records each report of the zoom becoming active or inactive. It must still be empty at the
  // end: neither the wheel, the slider nor the transforms sent here may count as a pinch, which in
  // the gallery would lock the paging.
  std::vector<bool> active;
  show([&active] {
    return ZoomableView({.content = ui::SizedBox(100.0, 100.0),
                         .showSlider = true,
                         .onActiveChanged = [&active](bool a) { active.push_back(a); }});
  });
  auto area = tester_.single(tester_.key(ui::Key("zoom-area")));
  // The transform is a list of scale and two offsets; the first entry is the scale. The node is
  // looked up again on each call because pumping updates it.
  auto scale = [&] {
    return tester_.node(tester_.key(ui::Key("zoom-area")))
        .props.find("transform")
        ->asList()[0]
        .asDouble();
  };
  for (int i = 0; i < 5; ++i) {
    // A negative first number zooms in, by a factor of 1.15 a step. Five steps from 1 give 1.15 to
    // the fifth power, about 2.0114, and the slider must show the same value.
    tester_.send(area, ui::EventKind::wheel, ui::List{-1.0, 100.0, 50.0});
    tester_.pump();
  }
  EXPECT_NEAR(scale(), 2.0114, 1e-3);
  EXPECT_NEAR(tester_.node(tester_.key(ui::Key("zoom-slider"))).props.find("value")->asDouble(),
              2.0114, 1e-3);
  // From 2 the slider at 4 doubles the scale.
  tester_.send(tester_.single(tester_.key(ui::Key("zoom-area"))), ui::EventKind::transformed,
               ui::List{2.0, 0.0, 0.0});
  tester_.pump();
  // The slider's value is the scale itself and not a factor on the present one: at scale 2, a
  // value of 4 gives 4 and not 8.
  tester_.send(tester_.single(tester_.key(ui::Key("zoom-slider"))), ui::EventKind::changed, 4.0);
  tester_.pump();
  EXPECT_DOUBLE_EQ(scale(), 4);
  // Towards the user below scale 1: back at rest.
  tester_.send(tester_.single(tester_.key(ui::Key("zoom-area"))), ui::EventKind::transformed,
               ui::List{1.05, 3.0, 3.0});
  tester_.pump();
  // One step out from 1.05 would give 1.05 / 1.15, about 0.913. That is below 1, so scale and
  // offsets both go back to rest, and the offset of 3, 3 must not remain.
  tester_.send(area, ui::EventKind::wheel, ui::List{1.0, 10.0, 10.0});
  tester_.pump();
  EXPECT_EQ(tester_.node(tester_.key(ui::Key("zoom-area"))).props.find("transform")->asList(),
            (ui::List{1.0, 0.0, 0.0}));
  EXPECT_TRUE(active.empty());
}

TEST_F(ViewersTest, PhotosAreSizedByTheirFitModeAndTheBarChangesIt) {
  // The picture is 400 by 300 and the window 192 by 108. Fitting the width scales by 0.48 to 192
  // by 144; fitting the height scales by 0.36 to 144 by 108, which is also the size that shows the
  // whole picture.
  GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
  gdk_pixbuf_fill(pixels, 0x336699ff);
  // The first nullptr is the unused error slot, the second ends the variable list of save options.
  // Both are needed.
  ASSERT_TRUE(gdk_pixbuf_save(pixels, (dir_ / "p.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pixels);
  tester_.setWindowSize({192, 108});

  std::vector<PhotoFit> chosen;
  struct Case {
    PhotoFit fit;
    ui::Size box;
  };
  // Neighbouring cases expect different boxes, so a box left over from the case before cannot
  // satisfy the wait.
  for (const Case& c :
       {Case{PhotoFit::fit, {144, 108}}, Case{PhotoFit::width, {192, 144}},
        Case{PhotoFit::height, {144, 108}}, Case{PhotoFit::automatic, {192, 144}}}) {
    SCOPED_TRACE(std::string(photoFitName(c.fit)));
    show([this, &chosen, fit = c.fit] {
      return ZoomablePhoto({.path = (dir_ / "p.png").string(),
                            .imageBuilder =
                                [](ImageFit) {
                                  return ui::Box(
                                      {.color = ui::Color(0xFF336699), .key = ui::Key("photo")});
                                },
                            .onActiveChanged = [](bool) {},
                            .fit = fit,
                            .onFitChanged = [&chosen](PhotoFit f) { chosen.push_back(f); }});
    });
    // Collects the sized boxes that have both a width and a height. The page may hold others, so
    // the wait looks for one match among them and allows 0.01 for rounding.
    auto boxes = [this] {
      std::vector<std::pair<double, double>> sizes;
      for (auto id : tester_.kind("sizedBox").nodes()) {
        const auto& props = tester_.mirror().at(id).props;
        if (props.find("width") && props.find("height")) {
          sizes.emplace_back(props.getDouble("width"), props.getDouble("height"));
        }
      }
      return sizes;
    };
    auto expected = std::make_pair(c.box.width, c.box.height);
    settle([&] {
      for (auto [w, h] : boxes()) {
        if (std::abs(w - expected.first) < 0.01 && std::abs(h - expected.second) < 0.01)
          return true;
      }
      return false;
    });
    // A picture within the window, give or take half a pixel, keeps its content constrained. At
    // 192 by 144 it is taller than 108.5, so it must be unconstrained for its lower part to be
    // reached.
    bool fits = c.box.width <= 192.5 && c.box.height <= 108.5;
    EXPECT_EQ(tester_.node(tester_.key(ui::Key("zoom-area"))).props.getBool("constrained", true),
              fits);
  }
  // The page from the last case is still up, in automatic mode. The callback merely records the
  // choice and never feeds it back, so the three taps must give exactly three entries, in the
  // order tapped.
  tester_.tap(tester_.tooltip("По ширине"));
  tester_.tap(tester_.tooltip("Уместить всё"));
  tester_.tap(tester_.tooltip("По высоте"));
  EXPECT_EQ(chosen, (std::vector<PhotoFit>{PhotoFit::width, PhotoFit::fit, PhotoFit::height}));
  // The slider is hidden until its button is tapped.
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("zoom-slider"))));
  tester_.tap(tester_.tooltip("Ползунок увеличения"));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("zoom-slider"))));
}

// Adds a page with a button that opens the audio sheet, as the sheet needs a mounted context to
// open over.
class AudioTest : public ViewersTest {
 protected:
  // The test sets its "create" expectation before calling this, because the tap already opens the
  // player. The id in that answer has to be 3 to match the event channel named here.
  void openSheet(std::int64_t durationMs) {
    // The channel is registered before the tap, so that it exists when the player subscribes to
    // the events of id 3.
    events_ = &tester_.platform().eventChannel("skelvan/media/events/3");
    show([] {
      return ui::LayoutBuilder([](ui::BuildContext& context, ui::Size) {
        return ui::TextButton(
            {.onPressed = ui::asyncCallback(
                 context,
                 [](ui::SafeContext c) { return showAudioPlayer(c, "/music/a b.ogg", "a b.ogg"); }),
             .child = ui::Text("listen")});
      });
    });
    opened_ = ui::Map{{"id", 3}, {"durationMs", durationMs}, {"positionMs", 0}, {"playing", false}};
    tester_.tap(tester_.text("listen"));
    tester_.pump();
  }
  // Points into the fake platform, which owns it; null until openSheet() has run.
  ui::FakeEventChannel* events_ = nullptr;
  ui::Value opened_;
};

// 3,599,000 ms is 3599 seconds, shown as 59:59 without an hours field. One second more is
// 3,600,000 ms and shows 1:00:00. The space in the file name must reach the player as %20.
TEST_F(AudioTest, DurationsOfAnHourAndJustUnderShowAsTheyShould) {
  for (std::int64_t ms : {3'599'000, 3'600'000}) {
    EXPECT_CALL(media("create"),
                Call(ui::Value(ui::Map{
                    {"uri", "file:///music/a%20b.ogg"}, {"headers", ui::Map{}}, {"play", false}})))
        .WillOnce([&, ms](const ui::Value&) {
          return ui::Value(
              ui::Map{{"id", 3}, {"durationMs", ms}, {"positionMs", 0}, {"playing", false}});
        });
    openSheet(ms);
    tester_.pump();
    EXPECT_TRUE(tester_.exists(tester_.text(ms == 3'599'000 ? "59:59" : "1:00:00")));
    EXPECT_TRUE(tester_.exists(tester_.text("00:00")));
    // Closes the sheet, so the second round opens a new player and uses its own "create"
    // expectation.
    tester_.tapBarrier();
    tester_.pump();
  }
}

TEST_F(AudioTest, PlayAfterTheEndStartsAgainFromTheBeginning) {
  EXPECT_CALL(media("create"), Call)
      .WillOnce(Return(ui::Value(
          ui::Map{{"id", 3}, {"durationMs", 5000}, {"positionMs", 0}, {"playing", false}})));
  openSheet(5000);
  tester_.pump();
  // The sheet creates its player paused and then starts it with a separate "play", with no tap by
  // the user.
  EXPECT_EQ(mediaCalls(), (std::vector<std::string>{"create", "play"}));
  // Plays the part of the platform: the track has run to its 5000 ms and stopped. A plain "play"
  // would now start from the end, so the button must seek first.
  events_->send(ui::Map{{"positionMs", 5000}, {"playing", false}, {"completed", true}});
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("audio-play")));
  tester_.pump();
  EXPECT_EQ(mediaCalls(), (std::vector<std::string>{"create", "play", "seek", "play"}));
  // The share button hands the file on; the desktop has no way, so nothing more happens.
  tester_.tap(tester_.key(ui::Key("audio-share")));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("audio-play"))));
}

// The exception from "create" must end as a message in the sheet rather than escape from the
// button's callback.
TEST_F(AudioTest, AFileThePlayerCannotOpenShowsTheFailure) {
  EXPECT_CALL(media("create"), Call).WillOnce(Throw(ui::PlatformException("media", "bad")));
  openSheet(0);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Could not open the file")));
}

// A screen opened for one video asks for play at once. A gallery page creates its player paused
// while it is inactive, and gets "play" when it turns active.
TEST_F(ViewersTest, VideosOpenByTheirSourceAndPagesPlayOnlyWhileActive) {
  EXPECT_CALL(media("create"),
              Call(ui::Value(
                  ui::Map{{"uri", "file:///no/such.mp4"}, {"headers", ui::Map{}}, {"play", true}})))
      .WillOnce(Throw(ui::PlatformException("media", "no such file")));
  show([] { return VideoPlayerScreen("/no/such.mp4", "such.mp4"); });
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("such.mp4")));
  // No player was opened, so the view carries player id 0, while the title stays on screen.
  EXPECT_EQ(tester_.node(tester_.kind("platformView"))
                .props.find("params")
                ->asMap()
                .find("player")
                ->asInt(),
            0);

  // Has to exist before the page opens, because the player created below answers with id 4 and its
  // events come over this channel.
  tester_.platform().eventChannel("skelvan/media/events/4");
  EXPECT_CALL(media("create"),
              Call(ui::Value(ui::Map{{"uri", "https://h/v.webm"},
                                     {"headers", ui::Map{{"Authorization", "Basic eA=="}}},
                                     {"play", false}})))
      .WillOnce(Return(ui::Value(
          ui::Map{{"id", 4}, {"durationMs", 1000}, {"positionMs", 0}, {"playing", false}})));
  ui::ValueNotifier<bool> active(false);
  show([&active] {
    return ui::listening(active, [&active](ui::BuildContext&) {
      return VideoPlayerPage("https://h/v.webm", {{"Authorization", "Basic eA=="}}, active.value());
    });
  });
  tester_.pump();
  // The list also holds the calls of the first half of the test, so the check is that it grew and
  // that its last entry is "play".
  auto before = mediaCalls().size();
  active.setValue(true);
  tester_.pump();
  auto calls = mediaCalls();
  ASSERT_GT(calls.size(), before);
  EXPECT_EQ(calls.back(), "play");
  // The page listens to active, a local of this test that is gone before the fixture's destructor
  // runs. Replacing the page here ends the listening in time.
  show([] { return ui::SizedBox(); });
}

// The archive names three files and no folders, so a and b must be worked out from the path
// a/b/c.txt.
TEST_F(ViewersTest, TheArchiveBrowserWalksItsFoldersAndHandsAnEntryToTheDesktop) {
  fs::create_directories(dir_ / "src/a/b");
  std::ofstream(dir_ / "src/a/b/c.txt") << "deep";
  std::ofstream(dir_ / "src/B.txt") << std::string(1024, 'x');
  std::ofstream(dir_ / "src/a.txt") << "1";
  ASSERT_EQ(testing::runProgram(
                {"bsdtar", "-czf", (dir_ / "t.tgz").string(), "a/b/c.txt", "B.txt", "a.txt"},
                dir_ / "src"),
            0);
  // Pushed over a page, as the folder browser opens it.
  show([this] {
    return ui::LayoutBuilder([this](ui::BuildContext& context, ui::Size) {
      return ui::TextButton(
          {.onPressed =
               [this, &context] {
                 // With a page underneath, the last Back has somewhere to return to.
                 ui::Navigator::of(context).push(ui::pageRoute([this](ui::Element&) {
                   return ArchiveBrowserScreen((dir_ / "t.tgz").string(), "t.tgz");
                 }));
               },
           .child = ui::Text("open")});
    });
  });
  tester_.tap(tester_.text("open"));
  settle([&] { return tester_.exists(tester_.text("a")); });
  auto shown = tester_.texts();
  // The texts of the page underneath come first in the list; everything before the archive's title
  // is cut off.
  shown.erase(shown.begin(), std::find(shown.begin(), shown.end(), "t.tgz"));
  // Folders come before files, and names are ordered without regard to case: plain byte order
  // would put B.txt before a.txt. 1024 bytes show as 1.0 KB.
  EXPECT_EQ(shown, (std::vector<std::string>{"t.tgz", "a", "a.txt", "1 B", "B.txt", "1.0 KB"}));
  tester_.tap(tester_.text("a"));
  tester_.pump();
  tester_.tap(tester_.text("b"));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("t.tgz/a/b/")));
  EXPECT_TRUE(tester_.exists(tester_.text("4 B")));

  // The entry is extracted under its bare name, without its folders a/b, into the program's
  // private temporary directory.
  const std::string uri = fileUri((privateTempDir() / "c.txt").string());
  // The answers are given in turn. On the first tap nothing handles the file, which shows no
  // error; on the second the launch fails, which does.
  EXPECT_CALL(openUrl(), Call(url(uri)))
      .WillOnce(Return(false))
      .WillOnce(Throw(ui::PlatformException("open_failed", "no such program")));
  tester_.tap(tester_.text("c.txt"));
  // Waiting for the call rather than for a text is needed here, because the first outcome leaves
  // nothing new on screen to wait for.
  settle([&] { return callsTo("openUrl") == 1; });
  EXPECT_FALSE(tester_.exists(tester_.text("Can't open this file")));
  std::ifstream extracted(privateTempDir() / "c.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), "deep");
  tester_.tap(tester_.text("c.txt"));
  settle([&] { return callsTo("openUrl") == 2; });
  EXPECT_TRUE(tester_.exists(tester_.text("Can't open this file")));

  // Back goes up one folder at a time, then leaves.
  auto back = [this] {
    tester_.tap(tester_.icon("arrow_back"));
    tester_.pump();
  };
  // From a/b the first step leads to a, the second to the archive's root, and the third closes the
  // browser and uncovers the page below.
  back();
  EXPECT_TRUE(tester_.exists(tester_.text("t.tgz/a/")));
  back();
  EXPECT_TRUE(tester_.exists(tester_.text("a.txt")));
  back();
  EXPECT_FALSE(tester_.exists(tester_.text("a.txt")));
  EXPECT_TRUE(tester_.exists(tester_.text("open")));
}

TEST_F(ViewersTest, ADamagedArchiveShowsTheFailureAndAnEmptyFolderSaysSo) {
  // The file starts with the two letters of a zip signature but has no archive behind them, so
  // opening it must fail with the message.
  std::ofstream(dir_ / "bad.zip") << "PK but not really";
  show([this] { return ArchiveBrowserScreen((dir_ / "bad.zip").string(), "bad.zip"); });
  settle([&] { return tester_.exists(tester_.text("Can't open this file")); });
  fs::create_directories(dir_ / "src/d");
  // Here the folder d is itself the archive's one entry. It must be listed and, once entered, say
  // that it is empty.
  ASSERT_EQ(testing::runProgram({"bsdtar", "-cf", (dir_ / "e.tar").string(), "d"}, dir_ / "src"),
            0);
  show([this] { return ArchiveBrowserScreen((dir_ / "e.tar").string(), "e.tar"); });
  settle([&] { return tester_.exists(tester_.text("d")); });
  tester_.tap(tester_.text("d"));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Folder is empty")));
}

TEST_F(ViewersTest, DroppedFilesArriveInOrderAndOtherItemsAreLeftOut) {
  std::vector<std::vector<std::string>> drops;
  show([&drops] {
    return FileDropTarget(
        [&drops](std::vector<std::string> paths) -> ui::Task<void> {
          drops.push_back(std::move(paths));
          co_return;
        },
        ui::Text("files"));
  });
  auto region = tester_.single(tester_.kind("dropRegion"));
  tester_.send(region, ui::EventKind::dropEnter);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("drop-highlight"))));
  tester_.send(region, ui::EventKind::dropLeave);
  tester_.pump();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("drop-highlight"))));

  // This time no dropLeave follows: the drop itself has to take the highlight away.
  tester_.send(region, ui::EventKind::dropEnter);
  // Of the five items the three local files remain, in their order and with %20 decoded. The web
  // address and the file address that names another host are left out.
  tester_.send(region, ui::EventKind::drop,
               ui::List{"file:///home/u/c%20d.txt", "https://a.example/x", "file:///home/u/a",
                        "file://elsewhere/x", "file:///home/u/b"});
  // Nothing in this drop is a local file, so the callback must not run at all: drops has to hold
  // one list and not a second, empty one.
  tester_.send(region, ui::EventKind::drop, ui::List{"https://only.example/text"});
  tester_.pump();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("drop-highlight"))));
  EXPECT_EQ(drops,
            (std::vector<std::vector<std::string>>{{"/home/u/c d.txt", "/home/u/a", "/home/u/b"}}));
}

// A drag begins before the path is known; the widget looks it up and then publishes the addresses
// and the operation. Files are offered as a move, folders as a copy.
TEST_F(ViewersTest, ADragOutCarriesTheEntrysFileUriOnceItsPathIsKnown) {
  fs::create_directories(dir_ / "folder");
  std::ofstream(dir_ / "f.txt") << "x";
  struct Case {
    std::string path;
    bool folder;
    std::vector<std::string> uris;
    std::string operation;
  };
  // The last four cases carry nothing: a file that is gone, a folder declared as a file, a file
  // declared as a folder, and a provider without a path. What is on disk must agree with isFolder.
  const std::vector<Case> cases = {
      {(dir_ / "f.txt").string(), false, {fileUri((dir_ / "f.txt").string())}, "move"},
      {(dir_ / "folder").string(), true, {fileUri((dir_ / "folder").string())}, "copy"},
      {(dir_ / "gone.txt").string(), false, {}, "move"},
      {(dir_ / "folder").string(), false, {}, "move"},
      {(dir_ / "f.txt").string(), true, {}, "copy"},
      {"", false, {}, "move"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    show([c] {
      return FileDragSource(
          {.pathProvider = [path = c.path]() -> ui::Task<std::optional<std::string>> {
             if (path.empty()) co_return std::nullopt;
             co_return path;
           },
           .suggestedName = "x",
           .content = ui::Text("row"),
           .isFolder = c.folder});
    });
    auto source = tester_.single(tester_.kind("dragSource"));
    // The count may carry over from the case before, so the test compares it with its earlier
    // value.
    std::int64_t before = tester_.mirror().at(source).props.getInt("ready");
    tester_.send(source, ui::EventKind::dragStarted, "requested");
    tester_.pump();
    const auto& props = tester_.mirror().at(source).props;
    // The count goes up by one even when there is nothing to carry, so a drag that waits for the
    // answer gets one in every case.
    EXPECT_EQ(props.getInt("ready"), before + 1);
    std::vector<std::string> uris;
    for (const auto& u : props.find("uris")->asList()) uris.push_back(u.asString());
    EXPECT_EQ(uris, c.uris);
    EXPECT_EQ(props.getString("operation"), c.operation);
  }
  // A disabled source leaves out the drag node altogether, even though its provider would give a
  // path.
  show([] {
    return FileDragSource(
        {.pathProvider = []() -> ui::Task<std::optional<std::string>> { co_return "/x"; },
         .content = ui::Text("row"),
         .enabled = false});
  });
  EXPECT_FALSE(tester_.exists(tester_.kind("dragSource")));
}

}  // namespace
}  // namespace app
