/*
 * Builds the menu of a slot's icon and passes clicks on to the program. Each item carries its own
 * copy of the client id; the handlers read it back and send it with a method name over the tray
 * channel. Opening also shows the main window, and quitting is handled here without the channel.
 */
#include "runner/tray/tray_menu.h"

#include "runner/main_window.h"
#include "runner/module_state.h"
#include "runner/tray.h"
#include "runner/tray/tray_look.h"
#include "runner/tray/tray_texts.h"
#include "ui/gtk/native_channels.h"

namespace {

// The string belongs to the item, so it is copied; a missing one reads as empty.
std::string itemClientId(GtkMenuItem* item) {
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qv-client-id"));
  return id ? id : "";
}

void on_menu_open(GtkMenuItem* item, gpointer) {
  openFromTray(itemClientId(item), g_object_get_data(G_OBJECT(item), "qv-cloud") != nullptr);
}

// One handler is generated per method name, which leaves the signal's user data unused.
template <const char* kMethod>
void on_menu_action(GtkMenuItem* item, gpointer) {
  invokeTraySlot(kMethod, itemClientId(item), "");
}

// These are named arrays because a string literal can't be a template argument.
constexpr char kToggle[] = "toggle";
constexpr char kChangeServer[] = "changeServer";
constexpr char kRepair[] = "repair";
constexpr char kFsToggle[] = "fsToggle";
constexpr char kRemoteToggle[] = "remoteToggle";

void on_menu_quit(GtkMenuItem*, gpointer) {
  // Set before the window is destroyed, so code that runs during the destruction already sees it.
  g_really_quit = true;
  if (g_window) gtk_widget_destroy(GTK_WIDGET(g_window));
}

GtkWidget* addItem(GtkWidget* menu, const std::string& label, GCallback handler,
                   const TraySlot* slot, bool folder) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  // The id is copied, not the slot's address, because the slot list may be replaced while the menu
  // exists. GLib frees the copy with the item.
  g_object_set_data_full(G_OBJECT(item), "qv-client-id",
                         g_strdup(slot ? slot->clientId.c_str() : ""), g_free);
  // Set only for the folder's menu; on_menu_open tests merely whether it is there.
  if (folder) g_object_set_data(G_OBJECT(item), "qv-cloud", GINT_TO_POINTER(1));
  g_signal_connect(item, "activate", handler, nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void addHeader(GtkWidget* menu, const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  // Insensitive, so the header can be read but not chosen.
  gtk_widget_set_sensitive(item, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

}  // namespace

void invokeTraySlot(const char* method, const std::string& clientId, const std::string& target) {
  // Without a channel the request is dropped.
  if (!g_tray_channel) return;
  g_tray_channel->invoke(method, ui::Value(ui::Map{{ui::Value("clientId"), ui::Value(clientId)},
                                                   {ui::Value("target"), ui::Value(target)}}));
}

void openFromTray(const std::string& clientId, bool folder) {
  showMainWindow();
  // The placeholder has no client id, so for it only the window is shown.
  if (!clientId.empty()) invokeTraySlot("activateSlot", clientId, folder ? "folder" : "");
}

// An unknown id falls back to the first slot, and null comes back only for an empty list. The
// pointer is valid until the list is replaced.
TraySlot* findTraySlot(const std::string& clientId) {
  for (TraySlot& slot : g_tray_slots)
    if (slot.clientId == clientId) return &slot;
  return g_tray_slots.empty() ? nullptr : &g_tray_slots.front();
}

GtkWidget* buildSlotMenu(const TraySlot* slot, bool folder, const std::string& header,
                         GtkWidget** openItem) {
  GtkWidget* menu = gtk_menu_new();
  // A given header wins; the label is used only with several accounts, where it tells the menus
  // apart.
  if (!header.empty())
    addHeader(menu, header);
  else if (slot && trayAccountCount() >= 2 && !slot->label.empty())
    addHeader(menu, slot->label);

  GtkWidget* open =
      addItem(menu, tray_str("menuOpen", "Открыть"), G_CALLBACK(on_menu_open), slot, folder);
  // Lets the caller use the item as the target of a secondary click.
  if (openItem) *openItem = open;
  if (!folder) {
    // A slot that doesn't own the connected tunnel is offered "connect", as is any slot while the
    // status is still "connecting". Without a slot the status alone decides.
    bool disconnect = g_vpn_status == "connected" && (!slot || slot->vpnOwner);
    addItem(menu,
            disconnect ? tray_str("menuDisconnect", "Отключить")
                       : tray_str("menuConnect", "Подключить"),
            G_CALLBACK(on_menu_action<kToggle>), slot, folder);
    addItem(menu, tray_str("menuChangeServer", "Сменить сервер"),
            G_CALLBACK(on_menu_action<kChangeServer>), slot, folder);
    addItem(menu, tray_str("menuRepair", "Починить интернет"), G_CALLBACK(on_menu_action<kRepair>),
            slot, folder);
  } else {
    bool running = slot && slot->fsRunning;
    bool remote = slot && slot->fsRemote;
    addItem(menu,
            running ? tray_str("menuShareOff", "Выключить раздачу по сети")
                    : tray_str("menuShareOn", "Раздать по сети"),
            G_CALLBACK(on_menu_action<kFsToggle>), slot, folder);
    GtkWidget* world = addItem(menu,
                               remote ? tray_str("menuWorldOff", "Выключить доступ через интернет")
                                      : tray_str("menuWorldOn", "Доступ через интернет"),
                               G_CALLBACK(on_menu_action<kRemoteToggle>), slot, folder);
    // Internet access builds on local sharing, so the item stays grey until that runs, even if
    // fsRemote is set.
    gtk_widget_set_sensitive(world, running);
  }
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  addItem(menu, tray_str("menuQuit", "Выход"), G_CALLBACK(on_menu_quit), slot, folder);
  // New GTK widgets start hidden, so the items must be shown before the menu is used.
  gtk_widget_show_all(menu);
  return menu;
}
