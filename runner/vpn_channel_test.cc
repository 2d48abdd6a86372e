/*
 * Calls the program's channel handlers directly, with no core, window or daemon, and checks what
 * each answer holds and when it leaves. A static initializer first points the process at a
 * throw-away directory; the handlers are then registered once on a messenger that keeps them in a
 * map. Tests reach them through send, which returns at once, or call, which also turns the main
 * loop until the answer arrives. The handlers work on process-wide tray, status and launch state,
 * so the fixture sets much of it back before each test. The overlay test at the end uses no
 * channel, only environment variables.
 */
#include "runner/vpn_channel.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runner/device_facts.h"
#include "runner/module_state.h"
#include "runner/overlay_buttons.h"
#include "runner/tray.h"
#include "ui/channels/channel_errors.h"
#include "ui/channels/standard_codec.h"

namespace {

// The autostart entry goes to a throw-away configuration directory (GLib reads the variable
// once, on first use), and the daemon's socket is looked for under it too: no daemon answers
// there, whatever runs on this machine.
const std::string configDir = [] {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vpn-channel-test-XXXXXX";
  std::string dir = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("SKELVAN_HELPER_ROOT", dir.c_str(), 1);
  // The desktop's handler of plain text is a recorder of what it is asked to open.
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  std::filesystem::create_directories(dir + "/data/applications");
  // The script appends its first argument as a line to "opened", the file that the openUrl test
  // reads back.
  std::ofstream(dir + "/record") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir << "/opened\n";
  // A file made by a stream has no execute permission, and the recorder must be startable. The
  // stream above is a temporary, so it is already flushed and closed here.
  std::filesystem::permissions(dir + "/record", std::filesystem::perms::owner_all);
  std::ofstream(dir + "/data/applications/skelvan-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << dir
      << "/record %u\nMimeType=text/plain;\n";
  // Makes the recorder the default for plain text; otherwise an editor installed on the machine
  // could be started instead.
  std::ofstream(dir + "/mimeapps.list")
      << "[Default Applications]\ntext/plain=skelvan-recorder.desktop\n";
  // skelvan_overlays_supported depends on these two, so the session the tests are started from
  // must not show through.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
  return dir;
}();

// The native end of the channels as the program sees it: handlers are called directly, so
// that the test knows whether an answer left inside the handler or later.
class DirectMessenger final : public ui::BinaryMessenger {
 public:
  // The reply callback is dropped: a message to the core is recorded and gets no response.
  void send(const std::string& channel, ui::Bytes message, Reply) override {
    sent.emplace_back(channel, std::move(message));
  }
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    handlers[channel] = std::move(handler);
  }
  std::map<std::string, MessageHandler> handlers;
  std::vector<std::pair<std::string, ui::Bytes>> sent;
};

// Shared by the test and the reply callback, since the reply may come long after send has
// returned. An order of 0 means no answer yet; arrived answers count from 1.
struct Answer {
  bool arrived = false;
  bool insideHandler = false;
  int order = 0;
  ui::Bytes bytes;
};

// Built on first use and never deleted, so the handlers and whatever refers to the messenger stay
// valid until the process ends. The window is null: the window methods are tested for their
// answers alone.
DirectMessenger& messenger() {
  static DirectMessenger* m = [] {
    auto* created = new DirectMessenger;
    skelvan_vpn_channel_register(*created, nullptr);
    return created;
  }();
  return *m;
}

// Runs on through all tests without a reset, so only comparing two orders means something, not
// their values.
int answered = 0;

// Tells an immediate answer from a later one by a flag that is true just while the handler runs.
// The flag is shared because the callback can outlive this call's locals.
std::shared_ptr<Answer> send(const std::string& channel, const std::string& method,
                             ui::Value args) {
  auto answer = std::make_shared<Answer>();
  auto inside = std::make_shared<bool>(true);
  // at() throws for a channel nobody registered, so that shows as such and not as an answer that
  // never came.
  messenger().handlers.at(channel)(ui::encodeMethodCall({method, std::move(args)}),
                                   [answer, inside](ui::Bytes b) {
                                     answer->arrived = true;
                                     answer->insideHandler = *inside;
                                     answer->order = ++answered;
                                     answer->bytes = std::move(b);
                                   });
  *inside = false;
  return answer;
}

// Gives up after five seconds without saying so; the caller has to check the condition again. The
// iterations don't block, as a blocking one could sleep past the limit when no source is ready.
void pumpUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
}

std::shared_ptr<Answer> call(const std::string& method, ui::Value args = {}) {
  auto answer = send("skelvan/vpn", method, std::move(args));
  pumpUntil([&] { return answer->arrived; });
  return answer;
}

// What the core reads from an answer.
struct Outcome {
  // Set for an empty reply, with the other fields left at their defaults. Otherwise a filled code
  // marks an error, and an empty one a success carrying value.
  bool notImplemented = false;
  ui::Value value;
  std::string code;
  std::string message;
  // Compares each field, so a changed error text fails a test just as a changed code does.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Empty bytes stand for "not implemented"; anything else is an envelope, which decodes to a value
// or throws the error it carries. An answer that hasn't arrived is empty too, so a test expecting
// "not implemented" must check arrived first.
Outcome read(const Answer& a) {
  if (a.bytes.empty()) return {true, {}, {}, {}};
  try {
    return {false, ui::decodeEnvelope(a.bytes), {}, {}};
  } catch (const ui::PlatformException& e) {
    // Checked here for each error, which is why Outcome has no field for details.
    EXPECT_TRUE(e.details.isNull());
    return {false, {}, e.code, e.message};
  }
}

// Lets GoogleTest print readable outcomes when a comparison fails; it is found because it shares
// Outcome's namespace.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.notImplemented) return out << "not implemented";
  if (!o.code.empty()) return out << "error " << o.code << " '" << o.message << "'";
  return out << o.value;
}

Outcome value(ui::Value v) { return {false, std::move(v), {}, {}}; }
Outcome error(std::string code, std::string message) {
  return {false, {}, std::move(code), std::move(message)};
}

const char* kNoHelper =
    "orvandelconnect-helper не запущен (systemctl status orvandelconnect-helper)";

// Opening for reading succeeds only if the entry is there, so this shows what setLaunchOnBoot left
// on disk.
bool autostartExists() {
  return std::ifstream(configDir + "/autostart/orvandelconnect.desktop").good();
}

class VpnChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger();
    g_launch_minimized = false;
    g_vpn_owned_by_other = false;
    g_tray_slots_from_core = false;
    // A single slot without a client id stands for the tray before the core has sent any; the tray
    // tests start from it.
    setTraySlots({TraySlot{1, "", "Orvandel Connect", true}}, 1);
    g_tray_strings.clear();
    g_folder_syncing = false;
    // Comes last, so that messages caused by the steps above don't count as the test's own.
    messenger().sent.clear();
  }
};

// Calls each method three times: with good arguments, with wrongly typed ones and with none; the
// last two must give the same outcome. A bad flag is read as false, not ignored:
// setLaunchMinimized with true sets the global, then "yes" must clear it again. In the same way
// the autostart entry appears and is then removed.
TEST_F(VpnChannelTest, EveryMethodAnswersItsDefaultsWithGoodWrongAndMissingArguments) {
  struct Case {
    std::string method;
    ui::Value good;
    ui::Value wrong;
    Outcome withGood;
    Outcome otherwise;
    std::function<void(bool good)> effect;
  };
  const Outcome null = value({});
  const Outcome version = value(ui::Map{{"versionName", "2.2.77"}, {"versionCode", 2673}});
  // The rows run in this order on shared state, with no SetUp between them, so a row can see what
  // earlier ones left behind.
  const std::vector<Case> cases = {
      {"appVersion", {}, ui::Map{{"x", 1}}, version, version, {}},
      {"getSystemUserName", {}, 5, value(systemUserName()), value(systemUserName()), {}},
      {"deviceFingerprint", {}, 5, value(machineId()), value(machineId()), {}},
      {"openUrl",
       ui::Map{{"url", "skelvan-test-no-handler:x"}},
       ui::Map{{"url", 5}},
       value(false),
       value(false),
       {}},
      {"setLaunchMinimized", ui::Map{{"value", true}}, ui::Map{{"value", "yes"}}, null, null,
       [](bool good) { EXPECT_EQ(g_launch_minimized, good); }},
      {"moveToBackground", {}, 1, null, null, {}},
      {"hideWindow", {}, 1, null, null, {}},
      {"showWindow", {}, 1, null, null, {}},
      {"setTraySlots",
       ui::Map{{"slots", ui::List{ui::Map{{"clientId", "c1"}}}}},
       ui::Map{{"slots", "x"}},
       null,
       null,
       {}},
      {"setFolderTray",
       ui::Map{{"online", true}, {"syncing", false}},
       ui::Map{{"online", "yes"}},
       null,
       null,
       {}},
      {"setVpnOwnedByOther", ui::Map{{"value", true}}, ui::Map{{"value", 1}}, null, null,
       [](bool good) { EXPECT_EQ(g_vpn_owned_by_other, good); }},
      {"setFloatingOverlay", ui::Map{{"enabled", true}}, ui::Map{{"enabled", "x"}}, null, null, {}},
      {"setRemoteFloatingOverlay",
       ui::Map{{"enabled", true}},
       ui::Map{{"enabled", "x"}},
       null,
       null,
       {}},
      {"setScreenshotOverlay",
       ui::Map{{"enabled", true}},
       ui::Map{{"enabled", "x"}},
       null,
       null,
       {}},
      {"setNotesOverlay", ui::Map{{"enabled", true}}, ui::Map{{"enabled", "x"}}, null, null, {}},
      {"setVoiceOverlay", ui::Map{{"enabled", true}}, ui::Map{{"enabled", "x"}}, null, null, {}},
      {"setTextNoteOverlay", ui::Map{{"enabled", true}}, ui::Map{{"enabled", "x"}}, null, null, {}},
      {"setFolderLauncherOverlay",
       ui::Map{{"enabled", true}},
       ui::Map{{"enabled", "x"}},
       null,
       null,
       {}},
      {"setVoiceRecording",
       ui::Map{{"clientId", "c1"}, {"recording", true}},
       ui::Map{{"recording", 1}},
       null,
       null,
       {}},
      {"hasOverlayPermission", {}, 1, value(true), value(true), {}},
      {"setLaunchOnBoot", ui::Map{{"value", true}}, ui::Map{{"value", 1}}, null, null,
       [](bool good) { EXPECT_EQ(autostartExists(), good); }},
      {"prepare", {}, 1, value(false), value(false), {}},
      {"getBootVpn", {}, 1, value("0\n"), value("0\n"), {}},
      {"setBootVpn",
       ui::Map{{"enabled", true}},
       ui::Map{{"enabled", "1"}},
       error("no_helper", "VPN helper unavailable"),
       error("no_helper", "VPN helper unavailable"),
       {}},
      {"startVpn",
       ui::Map{{"config", "{}"}, {"engine", "singbox"}},
       ui::Map{{"config", 1}},
       error("no_helper", kNoHelper),
       error("no_helper", kNoHelper),
       {}},
      {"selfServerGenKeys", {}, 1, value(ui::Map{}), value(ui::Map{}), {}},
      {"startSelfServer",
       ui::Map{{"port", 443}},
       ui::Map{{"port", "443"}},
       error("no_helper", kNoHelper),
       error("no_helper", kNoHelper),
       {}},
      {"stopSelfServer", {}, 1, null, null, {}},
      {"selfServerStatus", {}, 1, value("stopped"), value("stopped"), {}},
      {"selfServerWgGenKeys", {}, 1, value(ui::Map{}), value(ui::Map{}), {}},
      {"startSelfServerWg",
       ui::Map{{"port", 51820}},
       ui::Map{{"allowLan", "no"}},
       error("no_helper", kNoHelper),
       error("no_helper", kNoHelper),
       {}},
      {"stopSelfServerWg", {}, 1, null, null, {}},
      {"selfServerWgStatus", {}, 1, value("stopped"), value("stopped"), {}},
      {"stopVpn", {}, 1, null, null, {}},
      {"getStatus", {}, 1, value("disconnected"), value("disconnected"), {}},
      {"getLogs", {}, 1, value(ui::List{}), value(ui::List{}), {}},
      {"clearLogs", {}, 1, null, null, {}},
      {"applyUpdate",
       ui::Map{{"path", "/tmp/x.deb"}, {"sha", "00"}},
       ui::Map{{"path", 7}},
       value("helper unavailable"),
       value("helper unavailable"),
       {}},
      {"updateStatus", {}, 1, value(""), value(""), {}},
      {"xrayVersion", {}, 1, value(""), value(""), {}},
      {"notifySystemMessage", ui::Map{{"text", "hi"}}, 1, Outcome{true}, Outcome{true}, {}},
  };
  // Adding or removing a row means changing this number too, so a row can't get lost unnoticed.
  ASSERT_EQ(cases.size(), 41u);
  for (const Case& c : cases) {
    for (int variant = 0; variant < 3; ++variant) {
      ui::Value args = variant == 0 ? c.good : variant == 1 ? c.wrong : ui::Value();
      auto answer = call(c.method, args);
      // Stops the whole test at the first silent method; going on could cost five seconds for each
      // further call.
      ASSERT_TRUE(answer->arrived) << c.method;
      Outcome expected = variant == 0 ? c.withGood : c.otherwise;
      EXPECT_EQ(read(*answer), expected) << c.method << " with " << args;
      // Only "not implemented" leaves at once; everything else from the main loop.
      EXPECT_EQ(answer->insideHandler, expected.notImplemented) << c.method;
      if (c.effect) c.effect(variant == 0);
    }
  }
}

TEST_F(VpnChannelTest, AFileOpensInTheDesktopsHandlerForItsType) {
  const std::string file = configDir + "/entry.txt";
  std::ofstream(file) << "an entry";
  auto answer = call("openUrl", ui::Map{{"url", "file://" + file}});
  ASSERT_TRUE(answer->arrived);
  EXPECT_EQ(read(*answer), value(true));
  // Gives an empty string while the file doesn't exist. The recorder is a process of its own, so
  // its line may be written after openUrl has answered.
  auto opened = [] {
    std::ifstream in(configDir + "/opened");
    std::string line;
    std::getline(in, line);
    return line;
  };
  // A limit, not a wait: the handler runs as soon as it is started.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (opened().empty() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  // The launcher may pass a local file as a path or as a URL, and both are right.
  EXPECT_TRUE(opened() == file || opened() == "file://" + file) << opened();

  answer = call("openUrl", ui::Map{{"url", "file://" + configDir + "/missing.txt"}});
  ASSERT_TRUE(answer->arrived);
  // A launch that fails is an error, told from a type no application takes.
  EXPECT_EQ(read(*answer).code, "open_failed");
  answer = call("openUrl", ui::Map{{"url", "skelvan-test-no-handler:x"}});
  EXPECT_EQ(read(*answer), value(false));
}

TEST_F(VpnChannelTest, AnswersLeaveInTheOrderTheCallsCame) {
  std::vector<std::shared_ptr<Answer>> answers;
  for (const char* method : {"appVersion", "setLaunchMinimized", "hideWindow", "getSystemUserName",
                             "setTraySlots", "hasOverlayPermission"}) {
    answers.push_back(send("skelvan/vpn", method, {}));
    // The loop isn't turned between these calls, so an answer that is already here must have left
    // inside its handler.
    EXPECT_FALSE(answers.back()->arrived) << method;
  }
  // Waiting for the last is enough: if the order holds, the earlier ones are in by then.
  pumpUntil([&] { return answers.back()->arrived; });
  for (std::size_t i = 1; i < answers.size(); ++i)
    EXPECT_LT(answers[i - 1]->order, answers[i]->order);
}

// The status texts sent since SetUp, oldest first; messages on other channels, such as the tray's,
// are left out.
std::vector<std::string> statusEvents() {
  std::vector<std::string> events;
  for (const auto& [channel, bytes] : messenger().sent) {
    if (channel == "skelvan/vpn_status") events.push_back(ui::decodeEnvelope(bytes).asString());
  }
  return events;
}

TEST_F(VpnChannelTest, StatusGoesToTheCoreOnlyWhileItListens) {
  skelvan_queue_status("connecting");
  // The status changes only when the main loop handles the queued text, so seeing it change proves
  // that the moment for sending an event has passed.
  pumpUntil([] { return g_vpn_status == "connecting"; });
  EXPECT_TRUE(statusEvents().empty());

  auto listen = send("skelvan/vpn_status", "listen", {});
  // Read without turning the loop: unlike most answers on the main channel, this one has to leave
  // inside the handler.
  EXPECT_EQ(read(*listen), value({}));
  EXPECT_TRUE(statusEvents().empty()) << "listening replays nothing";
  skelvan_queue_status("connected");
  skelvan_queue_status("paused");
  pumpUntil([] { return g_vpn_status == "paused"; });
  // Both texts must arrive, in order: two statuses queued before the loop turns are not merged
  // into the latest.
  EXPECT_EQ(statusEvents(), (std::vector<std::string>{"connected", "paused"}));

  // Without a daemon, "getStatus" publishes "disconnected" before it answers.
  auto status = call("getStatus");
  EXPECT_EQ(read(*status), value("disconnected"));
  EXPECT_EQ(statusEvents().back(), "disconnected");
  EXPECT_EQ(g_vpn_status, "disconnected");

  send("skelvan/vpn_status", "cancel", {});
  skelvan_queue_status("error");
  pumpUntil([] { return g_vpn_status == "error"; });
  // Still "connected", "paused" and "disconnected": "error" became the current status but was not
  // sent after the cancel.
  EXPECT_EQ(statusEvents().size(), 3u);
}

TEST_F(VpnChannelTest, TraySlotsKeepOnlySlotsWithAClientId) {
  call("setTraySlots", 7);
  EXPECT_EQ(g_tray_slots.size(), 1u);
  EXPECT_TRUE(g_tray_slots[0].clientId.empty()) << "not a map: nothing changes";

  // Neither item is usable, one lacking a client id and the other not being a map, so the old slot
  // stays. The strings are taken all the same, except menuQuit, whose value is a number.
  call("setTraySlots", ui::Map{{"slots", ui::List{ui::Map{{"label", "no id"}}, 5}},
                               {"strings", ui::Map{{"vpnOn", "On"}, {"menuQuit", 1}}}});
  EXPECT_TRUE(g_tray_slots[0].clientId.empty());
  EXPECT_FALSE(g_tray_slots_from_core);
  EXPECT_EQ(g_tray_strings, (std::map<std::string, std::string>{{"vpnOn", "On"}}));

  call("setTraySlots",
       ui::Map{{"accounts", "2"},
               {"slots", ui::List{ui::Map{{"clientId", "a"}, {"n", 2}, {"fsRunning", true}},
                                  ui::Map{{"clientId", "b"}, {"syncing", true}}}}});
  ASSERT_EQ(g_tray_slots.size(), 2u);
  // The count came as the text "2", which is not accepted as a number.
  EXPECT_EQ(g_tray_accounts, 1);
  EXPECT_EQ(g_tray_slots[0].n, 2);
  EXPECT_TRUE(g_tray_slots[0].fsRunning);
  // Slot "b" came without n and gets 1, while "a" keeps its 2.
  EXPECT_EQ(g_tray_slots[1].n, 1);
  EXPECT_TRUE(g_tray_slots_from_core);
  // One syncing slot, here "b", is enough to start the blink timer.
  EXPECT_NE(g_sync_timer, 0u);
  // The timer belongs to the whole process, so the test that started it stops it before ending.
  setSyncBlinking(false);
}

TEST_F(VpnChannelTest, FolderTrayEditsTheFirstSlotUntilTheCoreSendsSlots) {
  call("setFolderTray", ui::Map{{"online", true}, {"syncing", true}});
  guint timer = g_sync_timer;
  EXPECT_NE(timer, 0u);
  EXPECT_TRUE(g_tray_slots[0].fsRemote);
  EXPECT_TRUE(g_tray_slots[0].syncing);
  call("setFolderTray", ui::Map{{"online", true}, {"syncing", true}});
  // A restarted timer would have a new source id, so an equal id shows that the first one was
  // kept.
  EXPECT_EQ(g_sync_timer, timer) << "one timer only";
  // Set by hand, since the timer may not have fired yet; the check below then proves that stopping
  // clears the flag.
  g_sync_blink = true;
  call("setFolderTray", ui::Map{{"online", false}, {"syncing", false}});
  EXPECT_EQ(g_sync_timer, 0u);
  EXPECT_FALSE(g_sync_blink);

  call("setTraySlots", ui::Map{{"slots", ui::List{ui::Map{{"clientId", "a"}}}}});
  call("setFolderTray", ui::Map{{"online", true}, {"syncing", true}});
  // Once the core has sent slots, they alone decide: setFolderTray neither changes the slot nor
  // starts the timer.
  EXPECT_FALSE(g_tray_slots[0].fsRunning);
  EXPECT_EQ(g_sync_timer, 0u);
}

TEST(OverlaySupport, IsOffUnderWayland) {
  struct Case {
    // Null means the variable is unset, which setenv can't express; hence the two branches in the
    // loop.
    const char* wayland;
    const char* session;
    bool supported;
  };
  for (const Case& c :
       {Case{nullptr, nullptr, true}, Case{"", "x11", true}, Case{"wayland-0", nullptr, false},
        Case{nullptr, "wayland", false}, Case{nullptr, "Wayland", true}}) {
    c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
    c.session ? setenv("XDG_SESSION_TYPE", c.session, 1) : unsetenv("XDG_SESSION_TYPE");
    // The session type is compared with case: "wayland" turns overlays off, "Wayland" doesn't.
    EXPECT_EQ(skelvan_overlays_supported(), c.supported)
        << (c.wayland ? c.wayland : "-") << " " << (c.session ? c.session : "-");
  }
  // Leaves the environment as the initializer set it, for tests that run afterwards.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
