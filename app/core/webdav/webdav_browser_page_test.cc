// The browser page in a real browser: headless Chromium against the real server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "app/core/webdav/testing/cdp_browser.h"
#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
namespace json = boost::json;

// Page-side helpers: the names in the tree, a row by name, and a wait for a condition.
constexpr const char* kHelpers = R"JS(
window.names = () => [...document.querySelectorAll('#tree .row')].map(r => r.dataset.name);
window.row = n => [...document.querySelectorAll('#tree .row')].find(r => r.dataset.name === n);
window.alerts = [];
window.alert = m => alerts.push(String(m));
window.waitFor = fn => new Promise((resolve, reject) => {
  const started = Date.now();
  const step = () => {
    let v;
    try { v = fn(); } catch (e) {}
    if (v) return resolve(v);
    if (Date.now() - started > 20000) return reject(new Error('timed out: ' + fn));
    setTimeout(step, 25);
  };
  step();
});
true
)JS";

// One language of the page with the texts expected in it. The code also goes into the server
// configuration, the test name and the screenshot's file name.
struct Language {
  std::string code, folderButton, title;
};

class BrowserPageTest : public testing::WebDavFixture,
                        public ::testing::WithParamInterface<Language> {
 protected:
  // The page language is fixed when the server starts. upload.txt lies in base_, where the browser
  // takes it from for the upload; a.txt and docs are what the page lists at first.
  void SetUp() override {
    WebDavServerConfig config;
    config.pageLanguage = GetParam().code;
    startServer(std::move(config));
    writeFile("a.txt", "alpha");
    writeFile("docs/inside.txt", "in docs");
    std::ofstream(base_ / "upload.txt") << "uploaded by the page";
  }

  // Runs the browser session on a thread of its own while the loop serves the page.
  void session(const std::function<void(testing::CdpBrowser&)>& steps) {
    // The loop polls done while the driver runs, so it is atomic. failure needs no lock: only the
    // driver writes it, and it is read after join().
    std::atomic<bool> done = false;
    std::string failure;
    // Browser calls block until Chromium answers, and Chromium in turn waits for the server, which
    // needs loop_ to run. On a single thread the two would wait for each other.
    std::thread driver([&] {
      try {
        testing::CdpBrowser browser(base_ / "profile");
        browser.openPage();
        try {
          steps(browser);
        } catch (const std::exception& e) {
          // Caught here, while the browser is still alive, so that a screenshot can be taken. The
          // outer handler gets failures of the start and of the screenshot itself.
          failure = e.what();
        }
        // A failed EXPECT throws nothing, so HasFailure() is asked as well.
        if (!failure.empty() || HasFailure()) {
          // Kept beside the test's output for a look at what the page showed.
          browser.screenshot(fs::current_path() / ("browser_page_" + GetParam().code + ".png"));
        }
      } catch (const std::exception& e) {
        // Keeps the first error: a screenshot that fails does not hide the reason it was wanted.
        if (failure.empty()) failure = e.what();
      }
      // Reached on both paths, and after the browser has been destroyed at the end of the try
      // block.
      done = true;
    });
    loop_.runUntil([&] { return done.load(); }, std::chrono::seconds(240));
    driver.join();
    EXPECT_EQ(failure, "");
  }

  // The navigation carries the credentials (and `extra`); the page sends them on by itself
  // afterwards.
  void openRoot(testing::CdpBrowser& browser, json::object extra = {}) {
    extra["Authorization"] = testing::basicAuth(kUser, kPassword);
    browser.call("Network.enable");
    browser.call("Network.setExtraHTTPHeaders", {{"headers", std::move(extra)}});
    browser.call("Page.navigate", {{"url", url("/")}});
    // The extra headers go with every request while they are set, so they are cleared only after
    // the page has loaded. Requests after that show whether the page gets by without them.
    browser.waitEvent("Page.loadEventFired");
    browser.call("Network.setExtraHTTPHeaders", {{"headers", json::object{}}});
    // Comes after the navigation, because a new document gets a new window object without the
    // helpers.
    browser.evaluate(kHelpers);
  }

  // The async wrapper lets a script use await and return: "return alerts;" becomes "(async () => {
  // return alerts; })()". A waitFor() that gives up after 20 seconds rejects the promise, and
  // evaluate() turns that into an exception.
  json::value run(testing::CdpBrowser& browser, const std::string& script) {
    return browser.evaluate("(async () => { " + script + " })()");
  }
};

// The steps build on each other within one page: a.txt is renamed to b.txt, which is then deleted.
// The results are checked on disk once the session is over.
TEST_P(BrowserPageTest, ListsUploadsCreatesRenamesAndDeletes) {
  const auto& language = GetParam();
  session([&](testing::CdpBrowser& browser) {
    openRoot(browser);

    auto shown = run(browser, R"(await waitFor(() => row('a.txt') && row('docs'));
        return [document.documentElement.lang, document.title,
                document.getElementById('mkdir').textContent, ...names()];)");
    // Serialized JSON has no spaces, so the whole answer compares as one string. It also fixes the
    // order of the rows: the folder docs comes before a.txt.
    EXPECT_EQ(json::serialize(shown), "[\"" + language.code + "\",\"" + language.title + "\",\"" +
                                          language.folderButton + "\",\"docs\",\"a.txt\"]");

    // Scripts may not put a file path into a file input, so the protocol does it. The node id
    // comes from a query that starts at the root of the fetched document.
    auto document = browser.call("DOM.getDocument");
    auto input = browser.call("DOM.querySelector",
                              {{"nodeId", document.at("root").at("nodeId")}, {"selector", "#up"}});
    // Uploads go into the current folder, the root at the start.
    browser.call(
        "DOM.setFileInputFiles",
        {{"nodeId", input.at("nodeId")}, {"files", json::array{(base_ / "upload.txt").string()}}});
    run(browser, "await waitFor(() => row('upload.txt')); return true;");

    // The replacement has to be in place before the click: a real prompt would wait for a user.
    run(browser, R"(window.prompt = () => 'new folder';
        document.getElementById('mkdir').click();
        await waitFor(() => row('new folder')); return true;)");

    // Answers b.txt only if the page offers the present name as the default. Otherwise it returns
    // null, as a cancelled prompt does, and the wait runs out.
    run(browser, R"(row('a.txt').click();
        window.prompt = (text, old) => old === 'a.txt' ? 'b.txt' : null;
        document.getElementById('ren').click();
        await waitFor(() => row('b.txt') && !row('a.txt')); return true;)");

    run(browser, R"(row('b.txt').click();
        window.confirm = () => true;
        document.getElementById('del').click();
        await waitFor(() => !row('b.txt') && row('docs')); return true;)");

    // A folder opens in the tree with its own entries, and closes again.
    run(browser, "row('docs').click(); await waitFor(() => row('inside.txt')); return true;");
    run(browser, "row('docs').click(); await waitFor(() => !row('inside.txt')); return true;");

    // The helpers replaced alert() with a recorder, so an empty list means that the page raised no
    // message in any step.
    EXPECT_EQ(json::serialize(run(browser, "return alerts;")), "[]");
  });
  EXPECT_EQ(readRoot("upload.txt"), "uploaded by the page");
  EXPECT_TRUE(fs::is_directory(fs::path(root_) / "new folder"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "a.txt"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "b.txt"));
}

// Names are shown as text, pages of the listing load as the last row comes near, and a
// read-only page hides its writing controls.
TEST_P(BrowserPageTest, PagesHostileNamesAndReadOnly) {
  // The names run from f1000 to f1249. All have four digits, so sorting them as text gives the
  // numeric order and f1249 comes last.
  for (int i = 0; i < 250; ++i) writeFile("many/f" + std::to_string(1000 + i), "");
  writeFile("<img src=x onerror=alert(1)>.txt", "");
  session([&](testing::CdpBrowser& browser) {
    // The read-only header travels with the navigation only and is cleared along with the
    // credentials.
    openRoot(browser, {{"X-Skelvan-Readonly", "1"}});
    auto hidden = run(browser, R"(await waitFor(() => row('many'));
        return ['uplabel', 'mkdir', 'del', 'tip', 'drop'].map(
            id => getComputedStyle(document.getElementById(id)).display);)");
    EXPECT_EQ(json::serialize(hidden), R"(["none","none","none","none","none"])");
    // The file's name is valid markup. The row must be found under the full name while the tree
    // holds no img element, which inserting the name as HTML would have created.
    auto hostile = run(browser, R"(return [!!row('<img src=x onerror=alert(1)>.txt'),
        document.querySelectorAll('#tree img').length];)");
    EXPECT_EQ(json::serialize(hostile), "[true,0]");

    // The next page loads as the row for more is scrolled near.
    auto counts = run(browser, R"(const tree = document.getElementById('tree');
        row('many').click();
        await waitFor(() => row('f1000'));
        const first = [document.querySelectorAll('#tree ul ul .row').length,
                       document.querySelector('#tree ul ul .more').textContent];
        await waitFor(() => { tree.scrollTop = tree.scrollHeight; return row('f1249'); });
        return [...first, document.querySelectorAll('#tree ul ul .row').length,
                document.querySelectorAll('#tree ul ul .more').length];)");
    // The first page shows 100 of 250 rows, so the row for more counts 150. Scrolling is repeated
    // at each poll, as the tree grows with each page loaded; at the end there are 250 rows and no
    // such row.
    auto more = GetParam().code == "en" ? "150 more…" : "Ещё 150…";
    EXPECT_EQ(json::serialize(counts), std::string("[100,\"") + more + "\",250,0]");
    EXPECT_EQ(json::serialize(run(browser, "return alerts;")), "[]");
  });
}

// Narrow screens work as screens in the browser's history; folders rename like files.
TEST_P(BrowserPageTest, NarrowScreensAndFolderRenames) {
  session([&](testing::CdpBrowser& browser) {
    // Set before the page is opened, so that it already loads at the narrow width.
    browser.call("Emulation.setDeviceMetricsOverride",
                 {{"width", 420}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}});
    openRoot(browser);
    // Records the heading at three points: at the root, inside docs, and after history.back(),
    // which must lead back to the root.
    auto screens = run(browser, R"(const name = () => document.getElementById('mname').textContent;
        await waitFor(() => row('docs'));
        const seen = [name()];
        row('docs').click();
        await waitFor(() => row('inside.txt'));
        seen.push(name());
        history.back();
        await waitFor(() => row('docs'));
        seen.push(name());
        return seen;)");
    auto root = GetParam().code == "en" ? "Device files" : "Файлы устройства";
    EXPECT_EQ(json::serialize(screens),
              std::string("[\"") + root + "\",\"docs\",\"" + root + "\"]");
  });
  // A second browser process, without the narrow override, so the rename runs in the usual wide
  // window.
  session([&](testing::CdpBrowser& browser) {
    openRoot(browser);
    run(browser, R"(await waitFor(() => row('docs'));
        row('docs').click();
        await waitFor(() => row('inside.txt'));
        window.prompt = () => 'papers';
        document.getElementById('ren').click();
        await waitFor(() => row('papers') && !row('docs')); return true;)");
    EXPECT_EQ(json::serialize(run(browser, "return alerts;")), "[]");
  });
  // The file has to be found under the new folder name with its contents unchanged.
  EXPECT_EQ(readRoot("papers/inside.txt"), "in docs");
}

// Runs each test once per language. The code serves as the name suffix, since the titles contain
// characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(
    Languages, BrowserPageTest,
    ::testing::Values(Language{"ru", "＋ Папка", "Orvandel Connect — файлы устройства"},
                      Language{"en", "＋ Folder", "Orvandel Connect — device files"}),
    [](const auto& info) { return info.param.code; });

}  // namespace
}  // namespace app::webdav
