// The local file viewer and the remote media viewer on the widget layer, over the tester's
// fake program: each kind of file on its page, the position and arrows, keys, deleting, the
// stored photo fit, and the remote files fetched through the viewer's own proxy from a
// loopback server.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/viewers/file_viewer.h"
#include "app/features/fileserver/viewers/webdav_media_viewer.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/loopback_http_server.h"
#include "ui/app/app.h"
#include "ui/platform_views/media_player.h"
#include "ui/router/navigator.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyNumber;
using ::testing::Return;

constexpr const char* kVpn = "skelvan/vpn";
// The viewer appends this to a text it has cut, so finding it proves the cut, and its bytes count
// in the size check below.
constexpr const char* kNote = "\n\n… (показан первый 1 МБ)";

// Encodes a real picture of one colour, so that the image pages have something to decode. The
// length is passed to the string because the data contains zero bytes.
std::string png(int width, int height) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(p, 0x336699ff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &data, &size, "png", nullptr, nullptr);
  std::string bytes(data, size);
  g_free(data);
  g_object_unref(p);
  return bytes;
}

// A MIME archive with a single HTML part. The word "boundary" stands only in its header, so the
// tests can tell the raw text from the unpacked page by looking for it.
const std::string kMht =
    "Content-Type: multipart/related; boundary=\"b\"\n\n--b\nContent-Type: text/html\n\n"
    "<p>from the archive</p>\n--b--\n";

// Each test builds its files in a temporary folder, opens a viewer from a home page and then
// drives it with taps, keys and pumped frames. The delete callback is the fixture's own, so tests
// can set its answer and see what it was asked.
class GalleryTest : public ::testing::Test {
 protected:
  GalleryTest() {
    tester_.platform().serve(kVpn);
    tester_.platform().serve(ui::kMediaChannel);
    // The player's calls are answered with an empty value any number of times, so tests that reach
    // a media page need no expectations of their own.
    for (const char* m : {"play", "pause", "seek", "dispose", "create"}) {
      EXPECT_CALL(tester_.platform().method(ui::kMediaChannel, m), Call)
          .Times(AnyNumber())
          .WillRepeatedly(Return(ui::Value()));
    }
  }
  // The viewer is taken off the tree while the tester, the stores and the folder still exist,
  // since members are destroyed only after this body.
  ~GalleryTest() override {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
  }

  // A home page with a button that pushes the viewer, so that closing it can be seen.
  void open(std::function<ui::WidgetPtr()> viewer) {
    // Each call builds a new router and app, so one test can open several viewers in turn, each
    // with fresh state.
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .routes = {{"/", [viewer](ui::BuildContext&, const ui::RouteState&) {
                      return ui::LayoutBuilder([viewer](ui::BuildContext& context, ui::Size) {
                        return ui::TextButton(
                            {.onPressed =
                                 [viewer, &context] {
                                   ui::Navigator::of(context).push(ui::pageRoute(
                                       [viewer](ui::BuildContext&) { return viewer(); }));
                                 },
                             .child = ui::Text("home")});
                      });
                    }}}});
    tester_.pumpWidget(ui::App(
        {.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = router_.get()}));
    tester_.pump();
    tester_.tap(tester_.text("home"));
    tester_.pump();
    tester_.pump();
  }
  void openFiles(std::vector<std::string> names, int start) {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back((dir_ / n).string());
    open([this, paths, start] {
      return FileViewer(paths, start, [this](std::string path) -> ui::Task<bool> {
        // Recorded before the answer is looked at, so refused deletions appear in the list too.
        deleted_.push_back(path);
        if (!deleteAnswer_) co_return false;
        fs::remove(path);
        co_return true;
      });
    });
  }
  void settle(const std::function<bool()>& until) {
    // Pumps a frame before each check, as results from workers and the network show only after a
    // rebuild. A timeout fails the test but leaves only this helper, so the test itself runs on.
    ASSERT_TRUE(tester_.loop().runUntil(
        [&] {
          tester_.pump();
          return until();
        },
        20s));
    tester_.pump();
  }
  // The home button can be found again only when the viewer no longer covers it.
  bool closed() { return tester_.exists(tester_.text("home")); }
  // Empty when there is no position label, which is the case for a single file.
  std::string position() {
    return tester_.exists(tester_.key(ui::Key("viewer-position")))
               ? tester_.node(tester_.key(ui::Key("viewer-position"))).props.getString("text")
               : "";
  }
  bool arrow(const char* which) { return tester_.exists(tester_.key(ui::Key(which))); }
  // Looks for a part of any text on screen, as file contents are usually longer than what a test
  // compares.
  bool showsText(const std::string& part) {
    for (const auto& t : tester_.texts()) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }
  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }

  testing::TempDir dir_{"gallery"};
  platform::FakeSecretStore secrets_;
  std::unique_ptr<platform::SettingsStore> store_;
  // The overrides refer to the tester from within its own initialiser, which works because they
  // run only when a provider is first read. The members they use are declared above and so outlive
  // it.
  ui::WidgetTester tester_{
      {.windowSize = {800, 600},
       .overrides = {platformMessengerProvider.overrideWith(
                         [this](ui::Ref&) { return &tester_.platform().messenger(); }),
                     sharedPreferencesProvider.overrideWith([this](ui::Ref&) {
                       // Created on first use and then kept, so a fit stored by one viewer is seen
                       // by the next one in the same test.
                       if (!store_)
                         store_ = std::make_unique<platform::SettingsStore>(dir_ / "s.json");
                       return std::shared_ptr<platform::SettingsStore>(store_.get(), [](auto*) {});
                     }),
                     secretStoreProvider.overrideWith([this](ui::Ref&) {
                       return std::shared_ptr<platform::SecretStore>(&secrets_, [](auto*) {});
                     })}}};
  // Destroyed before the tester, which is why the destructor first pumps a tree that no longer
  // uses it.
  std::unique_ptr<ui::Router> router_;
  std::vector<std::string> deleted_;
  // What the delete callback answers; false leaves the file on disk.
  bool deleteAnswer_ = true;
};

TEST_F(GalleryTest, EachKindOfFileGetsThePageOfItsKind) {
  std::ofstream(dir_ / "a.jpg", std::ios::binary) << png(40, 30);
  std::ofstream(dir_ / "broken.png") << "not a picture";
  std::ofstream(dir_ / "d.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  std::ofstream(dir_ / "p.html") << "<p>page</p>";
  std::ofstream(dir_ / "n.mht") << kMht;
  {
    // The inner block closes the stream, so the whole log is on disk before the viewer opens it.
    // It has 3072 lines of 1024 bytes, or 3 MiB, well past the limit for one page.
    std::ofstream log(dir_ / "big.log");
    for (int i = 0; i < 3 * 1024; ++i) log << std::string(1023, 'a' + i % 26) << '\n';
  }
  std::ofstream(dir_ / "s.ts") << "const x: number = 1;";
  std::ofstream(dir_ / "w.url") << "[InternetShortcut]\nURL=https://example.org/\n";
  std::ofstream(dir_ / "doc.pdf") << "%PDF-1.4";
  std::ofstream(dir_ / "v.mp4") << "video";
  std::ofstream(dir_ / "m.mp3") << "audio";
  // The length is given because the zero byte would otherwise end the string after "ab".
  std::ofstream(dir_ / "blob.xyz", std::ios::binary) << std::string("ab\0cd", 5);
  std::ofstream(dir_ / "note.xyz") << "plain words";
  std::ofstream(dir_ / "gone.txt") << "x";
  // Removed again, so the list names a file that no longer exists and its page must tell the
  // failure.
  fs::remove(dir_ / "gone.txt");

  struct Case {
    std::string file;
    std::function<bool()> shows;
  };
  // The helpers return conditions rather than results, since each one is checked again on every
  // frame until it holds.
  auto key = [this](const char* k) {
    return [this, k] { return tester_.exists(tester_.key(ui::Key(k))); };
  };
  auto kind = [this](const char* k) {
    return [this, k] { return tester_.exists(tester_.kind(k)); };
  };
  // Some cases turn on content rather than on the name: "broken.png" fails to decode and shows the
  // fallback, while the two ".xyz" files part ways because only one holds a zero byte. The ".ts"
  // file must come out as text.
  const std::vector<Case> cases = {
      {"a.jpg",
       [this] {
         return tester_.exists(tester_.tooltip("По ширине")) &&
                tester_.exists(tester_.kind("image"));
       }},
      {"broken.png", key("viewer-open")},
      {"d.svg", kind("svg")},
      {"p.html", kind("platformView")},
      {"n.mht", kind("platformView")},
      {"big.log", [this] { return showsText(std::string(1023, 'a') + "\n") && showsText(kNote); }},
      {"s.ts", [this] { return showsText("const x: number = 1;"); }},
      {"w.url", key("shortcut-open")},
      {"doc.pdf", key("viewer-open-in-system")},
      {"v.mp4",
       [this] {
         return tester_.exists(tester_.key(ui::Key("viewer-play"))) &&
                tester_.exists(tester_.icon("play_circle_outline"));
       }},
      {"m.mp3", [this] { return tester_.exists(tester_.icon("music_note")); }},
      {"blob.xyz", key("viewer-open")},
      {"note.xyz", [this] { return showsText("plain words"); }},
      {"gone.txt", [this] { return showsText("Не удалось прочитать файл: "); }},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.file);
  // The whole list is opened anew at each index, so the position label is checked as well, from
  // "1/14" to "14/14".
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    openFiles(names, int(i));
    // Waits for both the title and the content, because the title is there at once while the
    // content may still be loading.
    settle([&] { return tester_.exists(tester_.text(cases[i].file)) && cases[i].shows(); });
    EXPECT_EQ(position(), std::to_string(i + 1) + "/" + std::to_string(cases.size()));
  }
  // The log shows exactly its first megabyte.
  openFiles({"big.log"}, 0);
  settle([&] { return showsText(kNote); });
  // The size is counted in bytes: 1,048,576 of the log, which is 1024 whole lines, plus the note.
  for (const auto& t : tester_.texts()) {
    if (t.find(kNote) != std::string::npos)
      EXPECT_EQ(t.size(), 1'048'576 + std::string(kNote).size());
  }
}

TEST_F(GalleryTest, PositionArrowsAndKeys) {
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) std::ofstream(dir_ / n) << n;
  // A single file has no position and no arrows, and the arrow key leaves it in place.
  openFiles({"1.txt"}, 0);
  EXPECT_EQ(position(), "");
  EXPECT_FALSE(arrow("viewer-previous") || arrow("viewer-next"));
  tester_.sendKey(ui::LogicalKey::arrowRight);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("1.txt")));

  struct Start {
    int index;
    std::string shown;
  };
  // Out-of-range starts land on the nearest end. The valid one comes last because the rest of the
  // test goes on from its page, "2/3".
  for (Start s : {Start{7, "3/3"}, Start{-2, "1/3"}, Start{1, "2/3"}}) {
    openFiles({"1.txt", "2.txt", "3.txt"}, s.index);
    EXPECT_EQ(position(), s.shown) << s.index;
  }
  EXPECT_TRUE(arrow("viewer-previous") && arrow("viewer-next"));
  // A tap on the page hides both arrows, and the second tap further down brings them back.
  tester_.tap(tester_.key(ui::Key("viewer-pager")));
  tester_.pump();
  EXPECT_FALSE(arrow("viewer-previous") || arrow("viewer-next"));
  // Held keys turn one page: repeats count for nothing.
  tester_.sendKeyEvent({.kind = ui::KeyEventKind::down, .key = ui::LogicalKey::arrowRight});
  for (int i = 0; i < 3; ++i) {
    tester_.sendKeyEvent({.kind = ui::KeyEventKind::repeat, .key = ui::LogicalKey::arrowRight});
  }
  tester_.sendKeyEvent({.kind = ui::KeyEventKind::up, .key = ui::LogicalKey::arrowRight});
  tester_.pump();
  EXPECT_EQ(position(), "3/3");
  tester_.tap(tester_.key(ui::Key("viewer-pager")));
  tester_.pump();
  // On the last page only the way back is offered, although arrows are switched on again.
  EXPECT_TRUE(arrow("viewer-previous"));
  EXPECT_FALSE(arrow("viewer-next"));
  tester_.tap(tester_.key(ui::Key("viewer-previous")));
  tester_.pump();
  EXPECT_EQ(position(), "2/3");
  EXPECT_TRUE(tester_.exists(tester_.text("2.txt")));
  // The desktop cannot share files: the screen stays as it is.
  tester_.tap(tester_.key(ui::Key("viewer-share")));
  tester_.pump();
  EXPECT_EQ(position(), "2/3");
  // The refusal goes to the error log, so no message bar may appear.
  EXPECT_EQ(tester_.count(tester_.kind("messageBar")), 0u);
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  EXPECT_TRUE(closed());
}

TEST_F(GalleryTest, DeletingAsksThenFollowsTheCallbacksAnswer) {
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) std::ofstream(dir_ / n) << n;
  openFiles({"a.txt", "b.txt", "c.txt"}, 2);
  // Lets the dialog appear, agrees, and then gives the callback and the rebuild a frame each. The
  // Delete text must be on screen when this taps it.
  auto confirm = [this] {
    tester_.pump();
    tester_.tap(tester_.text("Delete"));
    tester_.pump();
    tester_.pump();
  };
  // Each way asks the same question; dismissing it is a no.
  tester_.sendKey(ui::LogicalKey::f8);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Delete “c.txt”?")));
  tester_.tap(tester_.text("Cancel"));
  tester_.pump();
  tester_.sendKey(ui::LogicalKey::del);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Delete “c.txt”?")));
  // A tap beside the dialog counts as Cancel, so the callback has not run after either attempt.
  tester_.tapBarrier();
  tester_.pump();
  EXPECT_TRUE(deleted_.empty());

  // The user agrees but the callback refuses: it was asked once, and the viewer keeps the file and
  // its position.
  deleteAnswer_ = false;
  tester_.tap(tester_.key(ui::Key("viewer-delete")));
  confirm();
  EXPECT_EQ(deleted_.size(), 1u);
  EXPECT_EQ(position(), "3/3");

  deleteAnswer_ = true;
  tester_.sendKey(ui::LogicalKey::f8);
  confirm();
  EXPECT_FALSE(fs::exists(dir_ / "c.txt"));
  // With the third of three gone, the index drops to the new last file, so "3/3" becomes "2/2".
  EXPECT_EQ(position(), "2/2");
  EXPECT_TRUE(tester_.exists(tester_.text("b.txt")));
  tester_.sendKey(ui::LogicalKey::arrowLeft);
  tester_.pump();
  tester_.sendKey(ui::LogicalKey::del);
  confirm();
  // Deleting the first file keeps index 0, where "b.txt" now stands. As the only file left it has
  // no position label.
  EXPECT_EQ(position(), "");
  EXPECT_TRUE(tester_.exists(tester_.text("b.txt")));
  tester_.sendKey(ui::LogicalKey::del);
  confirm();
  EXPECT_TRUE(closed());
  // "c.txt" is listed twice, once for the refusal and once for the deletion that went through.
  EXPECT_EQ(deleted_,
            (std::vector<std::string>{(dir_ / "c.txt").string(), (dir_ / "c.txt").string(),
                                      (dir_ / "a.txt").string(), (dir_ / "b.txt").string()}));
}

TEST_F(GalleryTest, TheStoredFitIsTheLocalViewersButTheRemoteOneOpensOnFit) {
  std::ofstream(dir_ / "a.png", std::ios::binary) << png(40, 30);
  auto highlighted = [this](const char* icon) {
    // The colour of the icon marks the chosen fit. The value does not fit a signed 32-bit number,
    // hence the 64-bit comparison.
    return tester_.node(tester_.icon(icon)).props.getInt("color") == std::int64_t(0xFF81D4FA);
  };
  openFiles({"a.png"}, 0);
  settle([&] { return tester_.exists(tester_.icon("swap_vert")); });
  // Nothing has been stored yet, so the viewer starts on the plain fit.
  EXPECT_TRUE(highlighted("fit_screen"));

  auto stored = ui::start(repo().setPhotoFit("height"));
  settle([&] { return stored.isCompleted(); });
  // The fit is read when a viewer's state is created, so a new viewer has to be opened to see the
  // stored value.
  openFiles({"a.png"}, 0);
  settle([&] { return tester_.exists(tester_.icon("swap_vert")); });
  EXPECT_TRUE(highlighted("swap_vert"));

  test_support::LoopbackHttpServer server(std::nullopt);
  std::string picture = png(20, 20);
  server.setHandler([picture](const test_support::ReceivedRequest&) {
    return test_support::CannedReply{.status = 200, .body = picture};
  });
  open([&server] {
    return WebDavMediaViewer({{.url = server.baseUrl() + "/p.png", .name = "p.png"}}, 0, {},
                             [](WebDavMediaItem) -> ui::Task<bool> { co_return false; });
  });
  settle([&] { return tester_.exists(tester_.icon("swap_vert")); });
  // "height" is still stored at this point, yet the remote viewer starts on the plain fit.
  EXPECT_TRUE(highlighted("fit_screen"));
  EXPECT_EQ(position(), "");
}

TEST_F(GalleryTest, RemoteFilesComeThroughTheViewersProxyEachOnItsPage) {
  test_support::LoopbackHttpServer server(std::nullopt);
  std::string picture = png(20, 20);
  // Larger than the 1,048,576 bytes a text page shows, so the note must appear.
  std::string big(2'000'000, 'x');
  server.setHandler([&](const test_support::ReceivedRequest& r) {
    // The query is dropped for the comparison: "/p.png?enc=1" is answered as "/p.png".
    std::string path = r.target.substr(0, r.target.find('?'));
    test_support::CannedReply reply{.status = 200};
    if (path == "/p.png" || path == "/q.png")
      reply.body = picture;
    else if (path == "/big.txt")
      reply.body = big;
    else if (path == "/page.MHTML")
      reply.body = kMht;
    else if (path == "/x.htm")
      reply.body = kMht;
    else if (path == "/d.svg")
      reply.body = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    else
      reply.status = 404;
    return reply;
  });
  auto url = [&](const std::string& p) { return server.baseUrl() + p; };
  // The order matters, as the test walks from item to item with the right arrow. "x.htm" is served
  // the same archive as "page.MHTML", to show that unpacking follows the name and not the content.
  std::vector<WebDavMediaItem> items = {
      {.url = url("/p.png"), .name = "p.png"},
      {.url = url("/big.txt"), .name = "big.txt", .isText = true},
      {.url = url("/missing.txt"), .name = "missing.txt", .isText = true},
      {.url = url("/page.MHTML"), .name = "page.MHTML", .isHtml = true},
      {.url = url("/x.htm"), .name = "x.htm", .isHtml = true},
      {.url = url("/d.svg"), .name = "d.svg", .isSvg = true},
      {.url = url("/v.mp4"), .name = "v.mp4", .isVideo = true},
      {.url = url("/q.png"), .name = "q.png"},
  };
  std::vector<WebDavMediaItem> asked;
  open([&] {
    return WebDavMediaViewer(items, 1, {{"Authorization", "Basic dTpw"}},
                             [&asked](WebDavMediaItem item) -> ui::Task<bool> {
                               asked.push_back(item);
                               co_return true;
                             });
  });
  settle([&] { return showsText(kNote); });
  EXPECT_EQ(position(), "2/8");
  // Only the raster neighbour was read ahead; the text page asked once, the cut form.
  settle([&] { return server.requests().size() >= 2; });
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r.target);
  // The order is left open because the text and the picture are fetched independently. The
  // neighbour on the other side is a text and must not have been requested yet.
  EXPECT_THAT(targets, ::testing::UnorderedElementsAre("/big.txt?enc=1", "/p.png?enc=1"));
  // The headers given to the viewer must reach the server with every request, read-ahead included.
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("authorization"), "Basic dTpw");

  // Reads the HTML handed to the platform view from its parameters; it must be called only while
  // such a view is on screen.
  auto html = [this] {
    return tester_.node(tester_.kind("platformView"))
        .props.find("params")
        ->asMap()
        .find("html")
        ->asString();
  };
  tester_.sendKey(ui::LogicalKey::arrowRight);
  // The server's 404 shows up as the text of the page itself.
  settle([&] { return showsText("Ошибка загрузки: HTTP 404"); });
  tester_.sendKey(ui::LogicalKey::arrowRight);
  settle([&] { return tester_.exists(tester_.kind("platformView")); });
  EXPECT_THAT(html(), ::testing::HasSubstr("<p>from the archive</p>"));
  // The archive's headers are gone, so the page received only the HTML part.
  EXPECT_THAT(html(), ::testing::Not(::testing::HasSubstr("boundary")));
  tester_.sendKey(ui::LogicalKey::arrowRight);
  // The page before it was a platform view as well, so waiting for the kind alone could match the
  // old one. The raw archive's "boundary" marks the new page.
  settle([&] {
    return tester_.exists(tester_.kind("platformView")) &&
           html().find("boundary") != std::string::npos;
  });
  tester_.sendKey(ui::LogicalKey::arrowRight);
  settle([&] { return tester_.exists(tester_.kind("svg")); });
  tester_.sendKey(ui::LogicalKey::arrowRight);
  tester_.pump();
  // Searched from the end, to find the latest player created.
  auto created =
      std::find_if(tester_.platform().calls().rbegin(), tester_.platform().calls().rend(),
                   [](const auto& c) { return c.method == "create"; });
  ASSERT_NE(created, tester_.platform().calls().rend());
  // The player gets a loopback address with a token of 32 hex digits in place of the item's own
  // URL and headers.
  EXPECT_THAT(created->args.asMap().find("uri")->asString(),
              ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/m/[0-9a-f]{32}"));

  // Deleting the last of three shows the new last; the only one closes the viewer.
  tester_.sendKey(ui::LogicalKey::arrowRight);
  tester_.pump();
  tester_.sendKey(ui::LogicalKey::f8);
  tester_.pump();
  tester_.tap(tester_.text("Delete"));
  // Eight items become seven and the last one is shown, so the position reads "7/7".
  settle([&] { return position() == "7/7"; });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "q.png");
}

TEST_F(GalleryTest, ThePdfScreenOffersTheDesktopAndDeletesItsFileWhenItGoes) {
  std::ofstream(dir_ / "r.pdf") << "%PDF";
  // The launch must be tried exactly once. Its exception has to end as a message on the screen,
  // which stays open.
  EXPECT_CALL(tester_.platform().method(kVpn, "openUrl"), Call)
      .WillOnce(::testing::Throw(ui::PlatformException("open_failed", "none")));
  open([this] { return WebDavPdfViewer((dir_ / "r.pdf").string()); });
  EXPECT_TRUE(tester_.exists(tester_.text("r.pdf")));
  tester_.tap(tester_.key(ui::Key("viewer-open-in-system")));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Couldn't open in system app")));
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  EXPECT_TRUE(closed());
  // The file existed while the screen was open and is gone once it closes, so the caller must not
  // expect to use it afterwards.
  EXPECT_FALSE(fs::exists(dir_ / "r.pdf"));
}

}  // namespace
}  // namespace app
