// The tray's icons, texts, pictures and menus, with the XEmbed backend.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runner/tray/skelvan_tray.h"
#include "runner/tray/tray_icon_drawing.h"
#include "runner/tray/tray_indicators.h"
#include "runner/tray/tray_look.h"
#include "runner/tray/tray_menu.h"
#include "runner/tray/tray_status_icons.h"
#include "runner/tray/tray_test_support.h"

namespace {

// Runs the tray code against a real watcher process and a recording channel. The watcher is shared
// by the suite, while the messenger and channel are new for each test. The messenger is declared
// first because the channel is built on it and must be destroyed before it.
class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Forced even when a watcher runs: the AppIndicator library must then stay unloaded.
    g_setenv("SKELVAN_TRAY", "legacy", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    watcher = startWatcher();
    ASSERT_NE(watcher, 0);
  }
  static void TearDownTestSuite() { stopWatcher(watcher); }
  // Resets the globals that the looks depend on. The slot list and the account count are not among
  // them, so a test that relies on either sets it itself.
  void SetUp() override {
    g_tray_channel = &channel;
    g_vpn_status = "disconnected";
    g_vpn_owned_by_other = false;
    g_tray_strings.clear();
    g_sync_blink = false;
  }
  // The channel dies with the fixture, so the global pointer to it must not outlive the test.
  void TearDown() override { g_tray_channel = nullptr; }

  static inline GPid watcher = 0;
  RecordingMessenger messenger;
  ui::gtk::NativeMethodChannel channel{messenger, "skelvan/tray"};
};

// Flattens a menu to its labels, with "---" for a separator. The optional vector gets one entry
// per child, separators included, so both lists share the same indexes.
std::vector<std::string> labelsOf(GtkWidget* menu, std::vector<bool>* enabled = nullptr) {
  std::vector<std::string> labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      labels.push_back("---");
    } else {
      labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    }
    if (enabled) enabled->push_back(gtk_widget_get_sensitive(item));
  }
  // Frees the list alone; the items still belong to the menu.
  g_list_free(children);
  return labels;
}

// Indexes count separators and the header too, as in labelsOf.
GtkWidget* itemAt(GtkWidget* menu, guint index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  auto* item = GTK_WIDGET(g_list_nth_data(children, index));
  g_list_free(children);
  return item;
}

// Badges and folder icons are for several accounts; with one account a folder icon needs a reason
// to show.
TEST_F(TrayTest, AccountCountDrivesBadgesAndFolderVisibility) {
  // The account count of 0 does not hide anything here: three slots are enough for badges 1, 2 and
  // 12.
  setTraySlots({traySlot("a", 1), traySlot("b", 2), traySlot("c", 12)}, 0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(vpnIconLook(g_tray_slots[i]).badge, g_tray_slots[i].n);
    EXPECT_TRUE(folderIconLook(g_tray_slots[i]).visible);
    EXPECT_EQ(folderIconLook(g_tray_slots[i]).tooltip,
              "Orvandel Connect — Моя папка — раздача выключена");
  }
  // Two slots but one account: the slot numbered 2 gets badge 0, and its folder icon stays hidden
  // until it syncs.
  setTraySlots({traySlot("a", 1), traySlot("b", 2)}, 1);
  EXPECT_EQ(vpnIconLook(g_tray_slots[1]).badge, 0);
  EXPECT_FALSE(folderIconLook(g_tray_slots[1]).visible);
  g_tray_slots[1].syncing = true;
  EXPECT_TRUE(folderIconLook(g_tray_slots[1]).visible);
}

// Colour and text follow the status for the owner alone. A slot that is not the owner stays grey,
// and "connected" names another account only when there are two accounts. A status without a text
// of its own, such as "paused", reads as switched off.
TEST_F(TrayTest, VpnIconByOwnershipAndStatus) {
  struct Case {
    bool owner;
    int accounts;
    const char* status;
    TrayColor color;
    const char* text;
  } cases[] = {
      {true, 1, "connected", kTrayGreen, "VPN подключён"},
      {true, 1, "connecting", kTrayOrange, "VPN подключается…"},
      {true, 1, "error", kTrayRed, "Ошибка VPN"},
      {true, 1, "paused", kTrayGrey, "VPN выключен"},
      {false, 1, "connected", kTrayGrey, "VPN выключен"},
      {false, 2, "connected", kTrayGrey, "VPN включён под другим аккаунтом"},
      {false, 2, "disconnected", kTrayGrey, "VPN выключен"},
  };
  for (const Case& c : cases) {
    setTraySlots({traySlot("a", 1, "Work"), traySlot("b", 2)}, c.accounts);
    // Set after setTraySlots, on the stored slot, since traySlot() leaves the flag at its default.
    g_tray_slots[0].vpnOwner = c.owner;
    g_vpn_status = c.status;
    TrayIconLook look = vpnIconLook(g_tray_slots[0]);
    EXPECT_EQ(look.color, c.color) << c.status;
    EXPECT_EQ(look.tooltip, std::string("Work — ") + c.text) << c.status;
  }
}

// Each step adds one flag to the same slot, which shows the precedence: remote access turns the
// icon green, and syncing then wins over that green with a light or dark shade chosen by
// g_sync_blink.
TEST_F(TrayTest, FolderIconColours) {
  TraySlot slot = traySlot("a");
  // No setTraySlots call here, so the count is given directly.
  g_tray_accounts = 1;
  EXPECT_EQ(folderIconLook(slot).color, kTrayGrey);
  slot.fsRunning = true;
  EXPECT_EQ(folderIconLook(slot).tooltip, "Orvandel Connect — Моя папка — раздача по сети");
  slot.fsRemote = true;
  EXPECT_EQ(folderIconLook(slot).color, kTrayGreen);
  slot.syncing = true;
  EXPECT_EQ(folderIconLook(slot).color, kTraySyncLight);
  g_sync_blink = true;
  EXPECT_EQ(folderIconLook(slot).color, kTraySyncDark);
}

// "vpnOff" has a translation and is used; "folderOff" is present but empty, so tray_str returns
// the built-in text.
TEST_F(TrayTest, CoreTextsReplaceDefaultsUnlessEmpty) {
  g_tray_strings = {{"vpnOff", "VPN off"}, {"folderOff", ""}};
  TraySlot slot = traySlot("a");
  slot.vpnOwner = true;
  EXPECT_EQ(vpnIconLook(slot).tooltip, "Orvandel Connect — VPN off");
  EXPECT_EQ(folderIconLook(slot).tooltip, "Orvandel Connect — Моя папка — раздача выключена");
}

// A lone slot is taken as the tunnel's owner on refresh, unless the tunnel is known to belong to
// another.
TEST_F(TrayTest, OneUnownedSlotBecomesOwnerOnceTheTunnelMoves) {
  setTraySlots({traySlot("a")}, 1);
  g_vpn_status = "connecting";
  skelvan_tray_refresh();
  EXPECT_TRUE(g_tray_slots[0].vpnOwner);
  EXPECT_EQ(vpnIconLook(g_tray_slots[0]).color, kTrayOrange);

  // The status is still "connecting", so the ownership flag is the one thing that keeps the new
  // slot from being promoted.
  g_vpn_owned_by_other = true;
  setTraySlots({traySlot("a")}, 1);
  skelvan_tray_refresh();
  EXPECT_FALSE(g_tray_slots[0].vpnOwner);
}

TEST_F(TrayTest, IconPictureHasShapeColourAndBadge) {
  GdkPixbuf* shield = drawIcon(kTrayGreen.r, kTrayGreen.g, kTrayGreen.b, false, 0);
  ASSERT_EQ(gdk_pixbuf_get_width(shield), 22);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(shield), 4);
  // Rows are found through the rowstride, which may be larger than width times 4; the 4 bytes of a
  // pixel are red, green, blue and alpha.
  auto px = [](GdkPixbuf* p, int x, int y) {
    return gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
  };
  EXPECT_EQ(px(shield, 0, 0)[3], 0);  // transparent corner
  // The green channel of kTrayGreen. The same channel is c6, or 198, in the cache file name tested
  // below, so the two values differ by one.
  EXPECT_EQ(px(shield, 11, 10)[1], 199);
  EXPECT_EQ(px(shield, 11, 10)[3], 255);
  GdkPixbuf* badged = drawIcon(kTrayGreen.r, kTrayGreen.g, kTrayGreen.b, false, 3);
  // The badge covers the green with a dark disc, so the channel falls from near 199 to under 60.
  EXPECT_LT(px(badged, 19, 15)[1], 60);  // the dark disc, right of the digit
  GdkPixbuf* cloud = drawIcon(1, 1, 1, true, 0);
  EXPECT_EQ(px(cloud, 11, 3)[3], 0);  // above the top circle
  EXPECT_EQ(px(cloud, 11, 12)[3], 255);
  for (GdkPixbuf* p : {shield, badged, cloud}) g_object_unref(p);
}

// A file name is made of shape, badge and colour in hex, so pictures that differ in any of these
// get different files.
TEST_F(TrayTest, CacheFileNamesAndIndicatorIds) {
  EXPECT_EQ(trayIconFileName(false, 0, kTrayGreen.r, kTrayGreen.g, kTrayGreen.b),
            "shield-0-15c684.png");
  EXPECT_EQ(trayIconFileName(false, 2, kTrayGrey.r, kTrayGrey.g, kTrayGrey.b),
            "shield-2-8c938e.png");
  EXPECT_EQ(trayIconFileName(true, 1, kTraySyncDark.r, kTraySyncDark.g, kTraySyncDark.b),
            "cloud-1-4f8cf7.png");
  // Characters other than letters, digits and "-" become "_", byte by byte: the space gives one,
  // "/" one and the two UTF-8 bytes of "é" two, hence "AB_9___".
  EXPECT_EQ(indicatorId("5f0c-AB 9/é", true), "orvandelconnect-folder-5f0c-AB_9___");
  EXPECT_EQ(indicatorId("", false), "orvandelconnect-vpn-");
}

// The tunnel is connected, yet the second slot does not own it and is therefore offered "connect"
// instead.
TEST_F(TrayTest, VpnMenuOffersDisconnectOnlyToTheConnectedOwner) {
  setTraySlots({traySlot("a", 1, "Work"), traySlot("b", 2)}, 2);
  g_tray_slots[0].vpnOwner = true;
  g_vpn_status = "connected";
  GtkWidget* open = nullptr;
  GtkWidget* menu = buildSlotMenu(&g_tray_slots[0], false, "", &open);
  EXPECT_EQ(labelsOf(menu),
            (std::vector<std::string>{"Work", "---", "Открыть", "Отключить", "Сменить сервер",
                                      "Починить интернет", "---", "Выход"}));
  // The label header and its separator take indexes 0 and 1, which puts "Open" at 2.
  EXPECT_EQ(open, itemAt(menu, 2));
  gtk_widget_destroy(menu);
  menu = buildSlotMenu(&g_tray_slots[1], false, "");
  EXPECT_EQ(labelsOf(menu)[1], "Подключить");  // no label: no header
  gtk_widget_destroy(menu);
}

// Internet access builds on sharing in the local network, so its item is disabled until fsRunning
// is set.
TEST_F(TrayTest, FolderMenuEnablesInternetOnlyWhileShared) {
  TraySlot slot = traySlot("a");
  std::vector<bool> enabled;
  GtkWidget* menu = buildSlotMenu(&slot, true, "Header", nullptr);
  EXPECT_EQ(labelsOf(menu, &enabled),
            (std::vector<std::string>{"Header", "---", "Открыть", "Раздать по сети",
                                      "Доступ через интернет", "---", "Выход"}));
  // The first false is the header, which is never clickable; the second, at index 4, is the
  // internet item. Separators count as sensitive.
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, true, false, true, true}));
  gtk_widget_destroy(menu);
  // With both flags set, both items change to their switch-off wording. Without a header the
  // indexes move down by two.
  slot.fsRunning = slot.fsRemote = true;
  menu = buildSlotMenu(&slot, true, "");
  EXPECT_EQ(labelsOf(menu)[1], "Выключить раздачу по сети");
  EXPECT_EQ(labelsOf(menu)[2], "Выключить доступ через интернет");
  EXPECT_TRUE(gtk_widget_get_sensitive(itemAt(menu, 2)));
  gtk_widget_destroy(menu);
}

// The indexes are those of a menu without a header: 0 is "Open" and the actions follow.
TEST_F(TrayTest, MenuItemsSendTheirActions) {
  TraySlot slot = traySlot("id-7");
  struct Case {
    bool folder;
    guint index;
    const char* method;
    const char* target;
  } cases[] = {
      {false, 0, "activateSlot", ""}, {true, 0, "activateSlot", "folder"},
      {false, 1, "toggle", ""},       {false, 2, "changeServer", ""},
      {false, 3, "repair", ""},       {true, 1, "fsToggle", ""},
      {true, 2, "remoteToggle", ""},
  };
  for (const Case& c : cases) {
    messenger.calls.clear();
    GtkWidget* menu = buildSlotMenu(&slot, c.folder, "");
    gtk_menu_item_activate(GTK_MENU_ITEM(itemAt(menu, c.index)));
    ASSERT_FALSE(messenger.calls.empty()) << c.method;
    // The last call is compared because "Open" may send others first; the double click test sees
    // "forceRedraw" before "activateSlot".
    const ui::MethodCall& last = messenger.calls.back();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(callArg(last, "clientId"), "id-7");
    EXPECT_EQ(callArg(last, "target"), c.target);
    gtk_widget_destroy(menu);
  }
  // The placeholder's items carry an empty client id; its Open item activates no slot.
  messenger.calls.clear();
  GtkWidget* menu = buildSlotMenu(nullptr, false, "");
  // The toggle item is activated before "Open", so that the first recorded call is the toggle.
  gtk_menu_item_activate(GTK_MENU_ITEM(itemAt(menu, 1)));
  gtk_menu_item_activate(GTK_MENU_ITEM(itemAt(menu, 0)));
  for (const auto& call : messenger.calls) EXPECT_NE(call.method, "activateSlot");
  ASSERT_FALSE(messenger.calls.empty());
  EXPECT_EQ(messenger.calls.front().method, "toggle");
  EXPECT_EQ(callArg(messenger.calls.front(), "clientId"), "");
  gtk_widget_destroy(menu);
}

// The process's memory map lists each loaded library by path, so a library opened at run time
// would show up there as well. The fixture's running watcher makes this a real choice between
// backends.
TEST_F(TrayTest, LegacyBackendNeverLoadsTheIndicatorLibrary) {
  setTraySlots({traySlot("a"), traySlot("b")}, 2);
  skelvan_tray_refresh();
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_EQ(text.str().find("appindicator"), std::string::npos);
}

// Follows the timer through three lists: a syncing slot starts it, another list with a syncing
// slot keeps the same source id, and a list without one stops it.
TEST_F(TrayTest, BlinkTimerRunsExactlyWhileASlotSyncs) {
  TraySlot syncing = traySlot("a");
  syncing.syncing = true;
  setTraySlots({syncing, traySlot("b", 2)}, 2);
  EXPECT_NE(g_sync_timer, 0u);
  const guint timer = g_sync_timer;
  setTraySlots({syncing}, 1);
  EXPECT_EQ(g_sync_timer, timer) << "one timer, not a second";
  // Puts the blink in its dark phase by hand; otherwise the last check would hold without any
  // reset.
  g_sync_blink = true;
  setTraySlots({traySlot("a")}, 1);
  EXPECT_EQ(g_sync_timer, 0u);
  EXPECT_FALSE(g_sync_blink) << "the next sync starts from the light phase";
}

// Clicks on the XEmbed icons, delivered as the icons' own signals: no tray host runs here.
class TrayClicks : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Opening from the tray acts on this global window, so the double click test can watch it
    // being shown.
    g_window = window_;
    // A short double-click time, so that a single click's menu follows at once.
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 1, nullptr);
    setTraySlots({traySlot("id-7"), traySlot("id-8", 2)}, 2);
    skelvan_tray_refresh();
    // Drops whatever the setup itself sent, so that a test sees just the calls its clicks cause.
    messenger.calls.clear();
  }
  // A deactivated menu is destroyed from an idle callback, so the loop must run until it is gone;
  // otherwise the next test could find it still shown.
  void TearDown() override {
    if (GtkWidget* menu = shownMenu()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    pumpUntil([] { return shownMenu() == nullptr; });
    g_window = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window_));
    TrayTest::TearDown();
  }

  // Emits the signal directly and returns the handler's verdict: true when the click was taken,
  // false when GTK should go on with it.
  static bool press(GtkStatusIcon* icon, GdkEventType type, guint button = 1) {
    GdkEvent* event = gdk_event_new(type);
    event->button.button = button;
    gboolean handled = FALSE;
    g_signal_emit_by_name(icon, "button-press-event", event, &handled);
    gdk_event_free(event);
    return handled;
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> m;
    for (const ui::MethodCall& call : messenger.calls) m.push_back(call.method);
    return m;
  }

  GtkWindow* window_ = nullptr;
};

TEST_F(TrayClicks, SingleClickShowsTheSlotsMenuOnceTheDoubleClickTimeHasPassed) {
  EXPECT_FALSE(press(statusIconOf(1, false), GDK_BUTTON_PRESS, 3)) << "a right click goes on";
  ASSERT_TRUE(press(statusIconOf(1, false), GDK_BUTTON_PRESS));
  // The main loop has not run since the press, so even a 1 ms timer cannot have fired yet.
  EXPECT_EQ(shownMenu(), nullptr);
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  EXPECT_EQ(labelsOf(menu), labelsOf(buildSlotMenu(&g_tray_slots[1], false, "")));
  // Showing a menu tells the core nothing; messages come from its items.
  EXPECT_TRUE(messenger.calls.empty());
}

TEST_F(TrayClicks, DoubleClickOpensTheWindowForTheSlotWithoutAMenu) {
  // Hidden first, so that the visibility check proves the double click showed it.
  gtk_widget_hide(GTK_WIDGET(window_));
  ASSERT_TRUE(press(statusIconOf(0, true), GDK_BUTTON_PRESS));
  ASSERT_TRUE(press(statusIconOf(0, true), GDK_2BUTTON_PRESS));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));
  ASSERT_EQ(methods(), (std::vector<std::string>{"forceRedraw", "activateSlot"}));
  EXPECT_EQ(callArg(messenger.calls[1], "clientId"), "id-7");
  EXPECT_EQ(callArg(messenger.calls[1], "target"), "folder");
  // Waits for something that must not happen: a timer left over from the first press gets its
  // chance to pop up a menu.
  pumpUntil([] { return shownMenu() != nullptr; }, 100);
  EXPECT_EQ(shownMenu(), nullptr);
}

TEST_F(TrayClicks, ANewSlotListDropsTheClickWaitingOnItsIcons) {
  ASSERT_TRUE(press(statusIconOf(0, false), GDK_BUTTON_PRESS));
  // Before the double-click time passes, the icons are replaced.
  setTraySlots({traySlot("id-9")}, 1);
  skelvan_tray_refresh();
  // The pending click held a pointer to a replaced icon. If the rebuild had not cancelled its
  // timer, the menu would appear during this wait.
  pumpUntil([] { return shownMenu() != nullptr; }, 100);
  EXPECT_EQ(shownMenu(), nullptr);
  EXPECT_TRUE(messenger.calls.empty());
}

}  // namespace
