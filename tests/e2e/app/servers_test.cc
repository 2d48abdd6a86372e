// The server screens in the real program: share links pasted through the desktop's clipboard,
// a WireGuard file through the file chooser, deletion, and the QR dialog read back from a
// screenshot by zbarimg.

#include <gtest/gtest.h>

#include <thread>

#include "core_command_client.h"
#include "core_program.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

// No name is given in this text, so the server made from it is looked for under its endpoint's
// host, wg.example.org.
constexpr const char* kConf =
    "[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2/32\n\n"
    "[Peer]\nPublicKey = cHVibGlj\nEndpoint = wg.example.org:51820\n";

// Wraps text as one single-quoted shell word, so the &, ? and # of a link reach the command
// unchanged. A quote inside closes the word, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ServersTest : public ::testing::Test {
 protected:
  ServersTest() {
    char pattern[] = "/tmp/servers-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The client and launchCommanded() must get the same directory, as commands and answers pass
    // through it.
    commands_.emplace(dir_);
    std::ofstream(dir_ / "wg0.conf") << kConf;
    support_ = fs::path(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "") /
               "com.orvandelconnect.skelvan";
  }
  // The instances end before their command directory goes; a failed test keeps the directory for
  // inspection.
  ~ServersTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // With `answerChooser` the file chooser answers the WireGuard file without a dialog.
  std::string start(bool answerChooser = true) {
    std::vector<std::string> env;
    // Without this variable the program opens the desktop's real chooser, which the typed-path
    // test relies on.
    if (answerChooser) env.push_back("SKELVAN_TEST_CHOSEN_FILE=" + (dir_ / "wg0.conf").string());
    return launchCommanded(dir_, env);
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }

  bool shows(const std::string& text, bool wanted = true) { return commands_->shows(text, wanted); }

  // The settings file keeps the server list as JSON text inside its JSON.
  bool stored(const std::string& name) {
    // The inner JSON's quotes are escaped in the file, so Socks is searched as \"name\":\"Socks\"
    // with its backslashes. The closing quote keeps a longer name from matching.
    return readAll(support_ / "settings.json").find("\\\"name\\\":\\\"" + name + "\\\"") !=
           std::string::npos;
  }
  bool eventuallyStored(const std::string& name, bool wanted = true) {
    return waitUntil([&] { return stored(name) == wanted; }, 10s);
  }

  // Keys go to the window once the window manager has made it the active one.
  void activate(const std::string& window) {
    // The request is repeated on each poll, because a window manager may ignore or delay a single
    // one.
    EXPECT_TRUE(waitUntil(
        [&] {
          run("xdotool windowactivate " + window + " 2>/dev/null");
          return activeWindow() == window;
        },
        10s))
        << window;
  }

  // The first-run notice, when it shows, is acknowledged.
  void passNotice() {
    auto lines = command("texts");
    if (std::find(lines.begin(), lines.end(), "text GOT IT") != lines.end()) {
      command("tap notice-got-it");
      EXPECT_TRUE(shows("GOT IT", false)) << "the notice goes";
    }
  }

  // Declared first and so destroyed last: the window manager outlives the instances that the
  // destructor stops.
  WindowManager wm_;
  fs::path dir_;
  fs::path support_;
  std::optional<CoreCommandClient> commands_;
};

// Needs a data home without stored servers, since the fixture does not clear the settings file.
TEST_F(ServersTest, PastedLinksAndAChosenFileBecomeServersThatCanBeDeleted) {
  std::string window = start();
  ASSERT_FALSE(window.empty());
  passNotice();
  command("go /servers");
  ASSERT_TRUE(shows("No servers"));

  // Names come from the part after #, percent-decoded: NL%20one is listed as "NL one". The vmess
  // link has no such part, so its name must come from its payload.
  struct Case {
    std::string link, name;
  } cases[] = {
      {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example.net:443?security=reality"
       "&sni=a.example&pbk=k&sid=ab#NL%20one",
       "NL one"},
      {"ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwdw@ss.example.org:8388#Socks", "Socks"},
      {"trojan://pw@tr.example.org:443?sni=tr.example.org#Trojan", "Trojan"},
      {"vmess://eyJ2IjoiMiIsInBzIjoiVk0iLCJhZGQiOiJ2bS5leGFtcGxlLm9yZyIsInBvcnQiOiIxMDA4NiIsIm"
       "lkIjoidSJ9",
       "VM"},
      {"hysteria2://pw@hy.example.org:443?sni=hy.example.org#Hy", "Hy"},
      {"hy2://pw@hy2.example.org:443#Short", "Short"},
      {"tuic://u:pw@tu.example.org:443#Tuic", "Tuic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    command("tap add-server");
    command("choose tabBar 1");
    command("focus import-text");
    // The %s format keeps printf from interpreting the link's own percent signs and adds no
    // newline. The redirection stops xclip, which stays behind to serve the clipboard, from
    // holding the command's output open.
    run("printf %s " + quoted(c.link) + " | xclip -selection clipboard >/dev/null 2>&1");
    activate(window);
    run("xdotool key --clearmodifiers ctrl+v");
    // The paste arrives asynchronously; importing at once could find the field still empty.
    std::this_thread::sleep_for(500ms);
    command("tap import");
    EXPECT_TRUE(shows(c.name)) << "listed";
    // Also keeps the next round from tapping add-server while the old screen is still up.
    EXPECT_TRUE(shows("Server link or WireGuard .conf", false)) << "the add screen closed";
    EXPECT_TRUE(eventuallyStored(c.name));
  }

  command("tap add-server");
  command("choose tabBar 1");
  command("tap pick-conf");
  EXPECT_TRUE(shows("wg.example.org"));
  EXPECT_TRUE(shows("WireGuard .conf file", false));
  EXPECT_TRUE(eventuallyStored("wg.example.org"));

  // Deleting on the edit screen removes the record.
  command("tap Trojan");
  ASSERT_TRUE(shows("Edit"));
  command("tap Delete");
  ASSERT_TRUE(shows("Delete “Trojan”?"));
  // The first tap only opened the question; this one confirms it, hence the wait for its text in
  // between.
  command("tap Delete");
  EXPECT_TRUE(shows("Trojan", false));
  EXPECT_TRUE(shows("Socks"));
  EXPECT_TRUE(eventuallyStored("Trojan", false));
  // No wait is needed: the write that dropped Trojan is already in the file, and Socks must have
  // survived it.
  EXPECT_TRUE(stored("Socks"));
}

TEST_F(ServersTest, TheDesktopsFileChooserHandsOverTheFileTypedIntoIt) {
  std::string conf = kConf;
  // 14 is the length of wg.example.org; the port stays. The different host proves that the typed
  // file was read, not wg0.conf.
  conf.replace(conf.find("wg.example.org"), 14, "typed.example.net");
  std::ofstream(dir_ / "typed.conf") << conf;
  std::string window = start(false);
  ASSERT_FALSE(window.empty());
  passNotice();
  command("go /servers");
  command("tap add-server");
  command("choose tabBar 1");
  command("tap pick-conf");
  ASSERT_FALSE(activateWindowNamed("Choose .conf file").empty());
  // Ctrl+L opens the GTK chooser's path entry; the pauses let it appear and then take in the whole
  // path before Return.
  run("xdotool key --clearmodifiers ctrl+l");
  std::this_thread::sleep_for(500ms);
  run("xdotool type --delay 20 " + quoted((dir_ / "typed.conf").string()));
  std::this_thread::sleep_for(500ms);
  run("xdotool key --clearmodifiers Return");
  EXPECT_TRUE(shows("typed.example.net"));
  EXPECT_TRUE(eventuallyStored("typed.example.net"));
}

TEST_F(ServersTest, TheQrDialogsPictureReadsBackAsTheText) {
  std::string window = start();
  ASSERT_FALSE(window.empty());
  passNotice();
  // The plus sign and percent escapes must come back as written: a picture made from the decoded
  // text would fail the comparison.
  const std::string payload = "skelvan://login?u=ann+smith&p=p%40ss+%D0%AE";
  command("qr " + payload);
  ASSERT_TRUE(shows("Scan me"));
  std::this_thread::sleep_for(1s);

  int status = -1;
  std::string read = qrInWindow(window, dir_, &status);
  EXPECT_EQ(status, 0);
  // zbarimg ends each code it reads with a newline, so equality also means that exactly one code
  // was found.
  EXPECT_EQ(read, payload + "\n");

  command("tap Done");
  EXPECT_TRUE(shows("Scan me", false));
}

}  // namespace
}  // namespace gtk_e2e
