// The program as a new user meets it, with a daemon of its own on a private root and no tunnel
// engine installed, in English (walk_en_test) and in Russian (walk_ru_test): every
// destination, pushed page and dialog of the VPN and account sides. Each screen is read back by
// tesseract, and every button shows its whole label on one line; every pushed page is left by its
// back arrow, by Escape and by the mouse's back button; a connect without an engine shows the
// daemon's reason and leaves Connect usable. Screenshots stay in the build tree's gtk_screens
// folder when a check fails.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "program_window_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDaemonDirs[] = {"/opt/orvandelconnect", "/var/lib/orvandelconnect",
                                       "/run/skelvan", "/etc/orvandelconnect"};
constexpr int kScale = 3;  // tesseract reads the program's 14 px text best when enlarged

struct Language {
  std::string name;
  std::vector<std::string> env;
  std::string tesseract;
};

// The language under test: each runs in a program of its own, within its time limit.
const Language kLanguage = std::string(WALK_LANGUAGE) == "ru"
                               ? Language{"ru", {"LANGUAGE=ru", "LANG=ru_RU.UTF-8"}, "rus+eng"}
                               : Language{"en", {"LANGUAGE=en", "LANG=en_US.UTF-8"}, "eng"};

// Letters and digits only, in lower case: what OCR and the catalogue agree on.
std::u32string letters(const std::string& text) {
  std::u32string out;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_isalnum(c)) out += char32_t(g_unichar_tolower(c));
  }
  return out;
}

// The fewest edits that turn some piece of `text` into `wanted`.
std::size_t editsToPiece(const std::u32string& wanted, const std::u32string& text) {
  std::vector<std::size_t> row(text.size() + 1, 0), next(text.size() + 1);
  for (std::size_t i = 1; i <= wanted.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= text.size(); ++j) {
      next[j] = std::min(
          {row[j] + 1, next[j - 1] + 1, row[j - 1] + (wanted[i - 1] == text[j - 1] ? 0 : 1)});
    }
    std::swap(row, next);
  }
  return *std::min_element(row.begin(), row.end());
}

// What tesseract reads on each part of a screenshot: its lines, each the words read on it.
// Each part is cut out, enlarged and made black and white against its own surroundings (light
// text on a filled button as well as dark text on a plain one). Four tesseracts read the parts,
// each a share of them, loading its language once.
std::vector<std::vector<std::string>> readLines(const std::string& screenshot,
                                                const std::vector<Rect>& parts, const fs::path& dir,
                                                const std::string& language) {
  constexpr std::size_t kReaders = 4;
  std::string cuts;
  std::vector<std::ofstream> lists;
  for (std::size_t r = 0; r < std::min(kReaders, parts.size()); ++r) {
    lists.emplace_back(dir / ("list-" + std::to_string(r) + ".txt"));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Rect& p = parts[i];
    std::string picture = (dir / ("part-" + std::to_string(i) + ".png")).string();
    cuts += std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.x) +
            "+" + std::to_string(p.y) + " " + picture + " " + screenshot + "\n";
    lists[i % kReaders] << picture << "\n";
  }
  for (auto& list : lists) list.close();
  std::ofstream(dir / "cuts.txt") << cuts;
  // Each line: the part's geometry, its picture, the screenshot (paths without blanks).
  run("xargs -r -P 4 -L 1 sh -c 'convert \"$2\" -crop \"$0\" +repage -colorspace Gray -resize " +
      std::to_string(kScale * 100) + "% -lat 30x30-5% -bordercolor white -border 40 \"$1\"' < " +
      shellWord((dir / "cuts.txt").string()));
  std::string readers;
  for (std::size_t r = 0; r < lists.size(); ++r) {
    std::string list = (dir / ("list-" + std::to_string(r) + ".txt")).string();
    std::string out = (dir / ("read-" + std::to_string(r))).string();
    fs::remove(out + ".tsv");  // a reader that fails leaves none, not the last screen's
    readers += "OMP_THREAD_LIMIT=1 tesseract " + shellWord(list) + " " + shellWord(out) + " -l " +
               language + " --psm 6 tsv >/dev/null 2>&1 & ";
  }
  run(readers + "wait");
  std::vector<std::map<std::string, std::string>> lines(parts.size());
  for (std::size_t r = 0; r < lists.size(); ++r) {
    std::ifstream tsv(dir / ("read-" + std::to_string(r) + ".tsv"));
    std::string row;
    std::getline(tsv, row);  // the header
    while (std::getline(tsv, row)) {
      std::vector<std::string> cells;
      std::istringstream in(row);
      for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
      if (cells.size() < 12 || cells[0] != "5" || letters(cells[11]).empty()) continue;
      // Pages count from 1 in the reader's share.
      std::size_t part = (std::stoul(cells[1]) - 1) * kReaders + r;
      if (part < parts.size()) lines[part][cells[2] + "." + cells[3] + "." + cells[4]] += cells[11];
    }
  }
  std::vector<std::vector<std::string>> read;
  for (const auto& part : lines) {
    read.emplace_back();
    for (const auto& [id, text] : part) read.back().push_back(text);
  }
  return read;
}

class WalkTest : public ProgramWindowTest {
 protected:
  WalkTest() : ProgramWindowTest("walk") {
    char pattern[] = "/tmp/walk-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    state_ = dir_ / "state";
    for (const char* d : kDaemonDirs) fs::create_directories(state_.string() + d);
    startDaemon();
  }
  ~WalkTest() override {
    stopAll();
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      if (!waitForExit(daemon_, 10s)) kill(daemon_, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // As scripts/run starts it: on the private root; as root, under another user, since a root
  // daemon always works on the system's paths.
  void startDaemon() {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
      run("chown -R 65534:65534 " + shellWord(dir_.string()));
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.push_back(HELPER_PROGRAM);
    std::string command = "SKELVAN_HELPER_ROOT=" + shellWord(state_.string());
    for (const auto& a : argv) command += " " + shellWord(a);
    command += " >" + shellWord((dir_ / "daemon.out").string()) + " 2>&1 & echo $!";
    daemon_ = std::atoi(run(command).c_str());
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(state_ / "run/skelvan/helper.sock"); }, 10s))
        << readAll(dir_ / "daemon.out");
  }

  std::string start(const Language& language) {
    commands_.emplace(dir_);
    language_ = language;
    std::vector<std::string> env = language.env;
    env.push_back("SKELVAN_TEST_COMMANDS=" + dir_.string());
    env.push_back("SKELVAN_HELPER_ROOT=" + state_.string());
    pid_t pid = launch(env, output_);
    EXPECT_GT(pid, 0);
    std::string id;
    EXPECT_TRUE(waitUntil([&] { return !(id = findWindow()).empty(); }, 30s)) << readAll(output_);
    run("xdotool windowsize --sync " + id + " 1000 760");
    window_ = id;
    EXPECT_TRUE(waitUntil(
        [&] {
          auto lines = command("width");
          return std::find(lines.begin(), lines.end(), "width 1000") != lines.end();
        },
        10s))
        << "the core sees the window's width";
    return id;
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }

  bool shows(const std::string& text, bool wanted = true) { return commands_->shows(text, wanted); }

  // The router's location and the number of routes shown.
  std::pair<std::string, int> where() {
    std::pair<std::string, int> at{"", 0};
    for (const auto& line : command("where")) {
      if (line.rfind("location ", 0) == 0) at.first = line.substr(9);
      if (line.rfind("routes ", 0) == 0) at.second = std::stoi(line.substr(7));
    }
    return at;
  }

  std::optional<Rect> rectOf(const std::string& name) {
    for (const auto& line : command("rect " + name)) {
      Rect r;
      if (std::sscanf(line.c_str(), "rect %d %d %d %d", &r.x, &r.y, &r.width, &r.height) == 4)
        return r;
    }
    return std::nullopt;
  }

  // Every button on the screen shows its whole label on one line, as tesseract reads it: a
  // label broken inside a word, or between its words, is read on no line whole.
  void readButtons(const std::string& screen) {
    SCOPED_TRACE(language_.name + " " + screen);
    std::vector<std::pair<Rect, std::string>> buttons;
    for (const auto& line : command("buttons")) {
      Rect r;
      int used = 0;
      if (std::sscanf(line.c_str(), "button %d %d %d %d %n", &r.x, &r.y, &r.width, &r.height,
                      &used) == 4) {
        buttons.push_back({r, line.substr(used)});
      }
    }
    Rect area = windowGeometry(window_);
    std::string name = language_.name + "-" + screen;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    std::string file = shot(name);
    run("import -window root -crop " + std::to_string(area.width) + "x" +
        std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) +
        " +repage " + shellWord(file));
    std::vector<Rect> parts;
    for (const auto& [b, label] : buttons) {
      // Inside the button's rounded ends, which read as letters.
      int inset = std::min(b.height / 3, b.width / 4);
      parts.push_back({b.x + inset, b.y, b.width - 2 * inset, b.height});
    }
    auto read = readLines(file, parts, dir_, language_.tesseract);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const auto& [box, label] = buttons[i];
      std::u32string wanted = letters(label);
      bool whole = false;
      std::string all;
      for (const std::string& line : read[i]) {
        whole = whole ||
                editsToPiece(wanted, letters(line)) <= std::max<std::size_t>(1, wanted.size() / 5);
        all += "[" + line + "]";
      }
      EXPECT_TRUE(whole) << "button \"" << label << "\" at " << box.x << "," << box.y << " "
                         << box.width << "x" << box.height << " reads as " << read[i].size()
                         << " line(s): " << all;
    }
  }

  void key(const std::string& name) {
    run("xdotool windowactivate --sync " + window_ + " key --clearmodifiers " + name);
  }
  void clickAt(const Rect& r, int button = 1) {
    Rect area = windowGeometry(window_);
    // The pointer then leaves the window, so that no tooltip covers what is read next.
    run("xdotool mousemove " + std::to_string(area.x + r.centerX()) + " " +
        std::to_string(area.y + r.centerY()) + " click " + std::to_string(button) + " mousemove " +
        std::to_string(area.x + area.width + 40) + " " + std::to_string(area.y));
  }

  // Waits until the routes shown are back to `before`.
  bool backTo(const std::pair<std::string, int>& before) {
    return waitUntil([&] { return where() == before; }, 10s);
  }

  // The page that `open` pushes is read, then left by its back arrow, by Escape and, with
  // `mouse`, by the mouse's back button.
  void walkPage(const std::string& name, const std::function<void()>& open, bool mouse = false) {
    SCOPED_TRACE(name);
    auto before = where();
    open();
    ASSERT_TRUE(waitUntil([&] { return where().second > before.second; }, 10s)) << "opened";
    readButtons(name);
    auto arrow = rectOf("back");
    ASSERT_TRUE(arrow) << "a back arrow";
    clickAt(*arrow);
    EXPECT_TRUE(backTo(before)) << "left by the back arrow";
    open();
    ASSERT_TRUE(waitUntil([&] { return where().second > before.second; }, 10s));
    key("Escape");
    EXPECT_TRUE(backTo(before)) << "left by Escape";
    if (!mouse) return;
    open();
    ASSERT_TRUE(waitUntil([&] { return where().second > before.second; }, 10s));
    clickAt({area().width / 2, area().height / 2, 1, 1}, 8);
    EXPECT_TRUE(backTo(before)) << "left by the mouse's back button";
  }

  // A dialog that `open` shows is read, then dismissed by Escape.
  void walkDialog(const std::string& name, const std::function<void()>& open) {
    SCOPED_TRACE(name);
    auto before = where();
    open();
    ASSERT_TRUE(waitUntil([&] { return where().second > before.second; }, 10s)) << "opened";
    readButtons(name);
    key("Escape");
    EXPECT_TRUE(backTo(before)) << "dismissed by Escape";
  }

  Rect area() { return windowGeometry(window_); }

  // The catalogue's text of a key in the language under test.
  std::string text(const std::string& key) {
    std::string found = run("jq -r ." + key + " " +
                            shellWord(std::string(CATALOGUE_DIR) + "/" + language_.name + ".json"));
    if (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
  }

  void walk(const Language& language);

  fs::path dir_;
  fs::path state_;
  pid_t daemon_ = -1;
  std::string window_;
  Language language_;
  std::optional<CoreCommandClient> commands_;
};

constexpr const char* kLink =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example.net:443?security=reality"
    "&sni=a.example&pbk=k&sid=ab#NL%20one";

void WalkTest::walk(const Language& language) {
  ASSERT_FALSE(start(language).empty());
  // The first-run notice of a new home.
  ASSERT_TRUE(shows(text("miscGotIt")));
  readButtons("notice");
  command("tap notice-got-it");
  ASSERT_TRUE(shows(text("miscGotIt"), false)) << "the notice goes";

  // The destinations of the shell.
  for (const char* location : {"/", "/premium", "/quick-settings", "/folder-browser",
                               "/webdav-client", "/my-server", "/settings"}) {
    command(std::string("go ") + location);
    readButtons(std::string("destination") + location);
  }

  // A server, so that the server screens have rows and the home screen can connect.
  command("go /servers");
  command("tap add-server");
  command("choose tabBar 1");
  command("focus import-text");
  run("printf %s " + shellWord(kLink) + " | xclip -selection clipboard >/dev/null 2>&1");
  key("ctrl+v");
  ASSERT_TRUE(waitUntil([&] {
    return command("field import-text").at(0) == "field " + std::string(kLink);
  })) << "the link is pasted";
  command("tap import");
  ASSERT_TRUE(shows("NL one"));

  // The server chosen for all sites, in the picker's sheet.
  command("go /quick-settings");
  const std::string chosen = "Авто (все)";  // the picker's own name of that choice
  const std::string picker = commands_->showing(chosen) ? chosen : text("routingSelectCountry");
  walkDialog("server-picker", [&] { command("tap " + picker); });
  command("tap " + picker);
  command("tap " + text("routingAutoAll"));

  // Connect without an engine: the home screen tells the daemon's reason, and Connect can be
  // pressed again.
  command("go /");
  auto connect = rectOf("home-connect");
  ASSERT_TRUE(connect);
  clickAt(*connect);
  const std::string reason = (state_ / "opt/orvandelconnect/bin").string();
  auto reasonShown = [&] {
    for (const auto& line : command("texts")) {
      if (line.find("failed: " + reason) != std::string::npos &&
          line.find("No such file or directory") != std::string::npos)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(reasonShown, 20s)) << "the daemon's reason is shown";
  EXPECT_TRUE(waitUntil([&] { return command("enabled home-connect").at(0) == "enabled yes"; }));
  readButtons("connect-failed");
  // Its message bar would cover the buttons at the foot of the next pages.
  EXPECT_TRUE(waitUntil([&] { return !reasonShown(); }, 10s)) << "the message goes";

  // The pages pushed over the destinations.
  command("go /settings");
  for (const char* location : {"/routing", "/split-tunneling", "/servers", "/servers/add",
                               "/mock-location", "/ignore-rules", "/reset-password?token=t",
                               "/confirm-login?token=t", "/confirm-contact?token=t"}) {
    // The mouse's back button over the add form's fields, which would keep it.
    walkPage(
        location, [&] { command(std::string("push ") + location); },
        std::string(location) == "/servers/add");
  }
  command("go /servers");
  walkPage("edit", [&] { command("tap NL one"); });

  // The server row's menu and the edit page's delete dialog.
  command("go /servers");
  walkDialog("row-menu", [&] { command("tap " + text("serversActions")); });
  command("tap NL one");
  walkDialog("delete", [&] { command("tap " + text("serversDelete")); });
  command("go /servers");

  // The account side: the sign-in dialogs, and the page of a code scan over them.
  command("go /premium");
  walkDialog("sign-in", [&] { command("tap " + text("premiumLogin")); });
  command("tap " + text("premiumLogin"));
  walkPage(
      "scan-code", [&] { command("tap " + text("premiumScanCode")); }, true);
  key("Escape");
  command("go /");
}

TEST_F(WalkTest, EveryScreenDialogAndWayBack) { walk(kLanguage); }

}  // namespace
}  // namespace gtk_e2e
