// The StatusNotifierItem tray against a real watcher and libayatana-appindicator3, read back
// over D-Bus the way a panel reads it.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "runner/tray/skelvan_tray.h"
#include "runner/tray/tray_indicators.h"
#include "runner/tray/tray_test_support.h"

namespace {

// Runs gdbus while the main loop keeps answering the bus; returns its output.
std::string gdbus(std::vector<std::string> args) {
  // The pointers borrow from args, which outlives them; the list must end with a null.
  std::vector<const char*> argv{"gdbus"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
  if (!process) return "";
  // The callback fills this through its data pointer and sets done last, which is what the pump
  // below waits for.
  struct Out {
    bool done = false;
    std::string text;
  } out;
  // This process itself answers gdbus's questions about the items, so a blocking wait here would
  // leave gdbus without a reply.
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* p, GAsyncResult* r, gpointer data) {
        auto* o = static_cast<Out*>(data);
        char* text = nullptr;
        // The text is null on failure and otherwise has to be freed here.
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(p), r, &text, nullptr, nullptr);
        o->text = text ? text : "";
        g_free(text);
        o->done = true;
      },
      &out);
  pumpUntil([&] { return out.done; });
  g_object_unref(process);
  return out.text;
}

std::string watcherItems() {
  return gdbus({"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
}

// The search resumes one character after each hit, so overlapping matches count as well.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The watcher keeps one entry per registration, by the registering bus name.
int registeredItems() { return count(watcherItems(), "'") / 2; }

// The menu layout of our item with the given id, as gdbus prints it. The item objects sit
// under the library's folder of the bus tree.
std::string menuLayoutOf(const std::string& id) {
  // The session connection is shared within the process, so its unique name is the address under
  // which our own items are found.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string busName = g_dbus_connection_get_unique_name(bus);
  g_object_unref(bus);
  const std::string root = "/org/ayatana/NotificationItem";
  std::string tree = gdbus({"introspect", "--session", "--dest", busName, "--object-path", root});
  for (size_t at = tree.find("node "); at != std::string::npos; at = tree.find("node ", at + 1)) {
    // The name runs from behind "node " to the next space: "node abc {" gives "abc".
    std::string child = tree.substr(at + 5, tree.find(' ', at + 5) - at - 5);
    // The root is printed with its full path, so a leading slash marks it and not a child.
    if (child.empty() || child[0] == '/') continue;
    std::string path = root + "/" + child;
    auto get = [&](const char* property) {
      return gdbus({"call", "--session", "--dest", busName, "--object-path", path, "--method",
                    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", property});
    };
    // The quotes are part of the match; without them "orvandelconnect-folder-" would also hit
    // "orvandelconnect-folder-c_2".
    if (get("Id").find("'" + id + "'") == std::string::npos) continue;
    std::string menu = get("Menu");
    // The reply wraps the menu's object path in quotes; the path is cut out from its first slash
    // to the closing quote.
    size_t start = menu.find("'/");
    menu = menu.substr(start + 1, menu.find('\'', start + 1) - start - 1);
    // Parent 0 is the root, depth -1 the whole tree, and the empty list asks for all properties.
    // The "--" keeps -1 from being read as an option.
    return gdbus({"call", "--session", "--dest", busName, "--object-path", menu, "--method",
                  "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
  }
  return "";
}

class TrayIndicatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The backend choice is made once, so the override must be gone before the first refresh.
    g_unsetenv("SKELVAN_TRAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The watcher must be running before that refresh too, or the bus check would settle on
    // GtkStatusIcon.
    watcher = startWatcher();
    ASSERT_NE(watcher, 0);
  }
  static void TearDownTestSuite() { stopWatcher(watcher); }
  static inline GPid watcher = 0;
};

TEST_F(TrayIndicatorTest, PanelReadsItemsAndMenus) {
  // An empty client id is what makes this slot the placeholder.
  TraySlot placeholder = traySlot("", 1, "Orvandel Connect");
  placeholder.vpnOwner = true;
  setTraySlots({placeholder}, 1);
  skelvan_tray_refresh();
  // One slot has two icons, tunnel and folder.
  ASSERT_TRUE(pumpUntil([] { return registeredItems() == 2; })) << watcherItems();

  TraySlot work = traySlot("c-1", 1, "Work");
  work.fsRunning = true;
  // The slash checks that ids are cleaned: the folder's indicator is looked up below as "c_2".
  TraySlot home = traySlot("c/2", 2, "Home");
  setTraySlots({work, home}, 2);
  skelvan_tray_refresh();
  // Two slots with two icons each. New indicators for the first slot, instead of the
  // placeholder's, would have raised the number of registrations to 6.
  ASSERT_TRUE(pumpUntil([] { return registeredItems() == 4; })) << watcherItems();

  // The placeholder's entries now serve the first slot; the second got its own.
  std::string vpnMenu = menuLayoutOf("orvandelconnect-vpn-");
  // The indicator keeps the id it was created with, so Work's menu is found under the id without a
  // client part.
  EXPECT_NE(vpnMenu.find("'Work — VPN выключен'"), std::string::npos) << vpnMenu;
  EXPECT_NE(vpnMenu.find("'Подключить'"), std::string::npos);
  EXPECT_NE(vpnMenu.find("'Сменить сервер'"), std::string::npos);
  EXPECT_NE(vpnMenu.find("'Выход'"), std::string::npos);
  EXPECT_EQ(count(vpnMenu, "'enabled': <false>"), 1) << vpnMenu;  // the header

  std::string folderMenu = menuLayoutOf("orvandelconnect-folder-c_2");
  EXPECT_NE(folderMenu.find("'Home — Моя папка — раздача выключена'"), std::string::npos)
      << folderMenu;
  EXPECT_NE(folderMenu.find("'Раздать по сети'"), std::string::npos);
  // The header and the internet item, which waits for sharing.
  EXPECT_EQ(count(folderMenu, "'enabled': <false>"), 2) << folderMenu;

  std::string workFolder = menuLayoutOf("orvandelconnect-folder-");
  EXPECT_NE(workFolder.find("'Выключить раздачу по сети'"), std::string::npos) << workFolder;
  // Work is sharing, so its internet item is enabled and only the header stays grey.
  EXPECT_EQ(count(workFolder, "'enabled': <false>"), 1) << workFolder;

  // Home is slot 2 of two accounts, hence badge 2. The grey 0.55, 0.58, 0.56 times 255, cut to
  // 140, 147 and 142, gives 8c938e.
  EXPECT_TRUE(
      g_file_test((trayIconCacheDir() + "/shield-2-8c938e.png").c_str(), G_FILE_TEST_EXISTS));
  GStatBuf st;
  ASSERT_EQ(g_stat(trayIconCacheDir().c_str(), &st), 0);
  // Only the user may enter the cache folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
