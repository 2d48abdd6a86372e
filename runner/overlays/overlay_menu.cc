/*
 * Turns a button's kind and state into menu entries and shows them as a GTK menu.
 * overlayMenuEntries only computes the list; showMenu makes an item of each entry, stores the
 * client id on it and connects the handler chosen by the entry's method. A chosen item then sends
 * that method for the stored client, or shows the window, and the closed menu is destroyed from an
 * idle callback.
 */
#include "runner/overlays/overlay_menu.h"

#include <gtk/gtk.h>

#include "runner/overlays/overlay_actions.h"
#include "runner/overlays/overlay_button.h"

namespace {

const char* kClientKey = "skelvan-overlay-client";

// Works from the id stored on the item and not from the Btn, so the choice still names the right
// slot if the button was rebuilt while the menu was open. The temporary Btn has only its client id
// filled in.
void sendFromItem(GtkMenuItem* item, const char* method) {
  Btn target;
  target.clientId = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kClientKey));
  overlayInvoke(method, target);
}

void on_menu_open(GtkMenuItem*, gpointer) { overlayShowWindow(); }
void on_menu_toggle(GtkMenuItem* item, gpointer) { sendFromItem(item, "toggle"); }
void on_menu_repair(GtkMenuItem* item, gpointer) { sendFromItem(item, "repair"); }
void on_menu_fs(GtkMenuItem* item, gpointer) { sendFromItem(item, "fsToggle"); }
void on_menu_remote(GtkMenuItem* item, gpointer) { sendFromItem(item, "remoteToggle"); }

// Whatever is not null or named here falls through to the remote handler, so a new method needs
// its own line.
GCallback handlerFor(const char* method) {
  if (!method) return G_CALLBACK(on_menu_open);
  const std::string m = method;
  if (m == "toggle") return G_CALLBACK(on_menu_toggle);
  if (m == "repair") return G_CALLBACK(on_menu_repair);
  if (m == "fsToggle") return G_CALLBACK(on_menu_fs);
  return G_CALLBACK(on_menu_remote);
}

gboolean destroy_menu_idle(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// "deactivate" comes before the chosen item's "activate": destroy the menu later.
void on_menu_deactivate(GtkMenuShell* menu, gpointer) { g_idle_add(destroy_menu_idle, menu); }

}  // namespace

std::vector<OverlayMenuEntry> overlayMenuEntries(const Btn& btn) {
  std::vector<OverlayMenuEntry> entries{{"Открыть программу", nullptr, true}};
  if (btn.kind == "vpn") {
    entries.push_back({btn.vpnConnected ? "Отключить VPN" : "Включить VPN", "toggle", true});
    entries.push_back({"Починить интернет", "repair", true});
  } else if (btn.kind == "remote") {
    entries.push_back(
        {btn.running ? "Отключить доступ по сети" : "Включить доступ по сети", "fsToggle", true});
    // Sensitive only while network access is running, whatever the remote flag says.
    entries.push_back(
        {btn.remote ? "Отключить доступ по миру" : "Доступ по миру", "remoteToggle", btn.running});
  }
  return entries;
}

void showMenu(Btn& btn, const GdkEvent* trigger, bool atButton) {
  GtkWidget* menu = gtk_menu_new();
  for (const OverlayMenuEntry& e : overlayMenuEntries(btn)) {
    GtkWidget* item = gtk_menu_item_new_with_label(e.label.c_str());
    // The item owns this copy and frees it with g_free when it is destroyed.
    g_object_set_data_full(G_OBJECT(item), kClientKey, g_strdup(btn.clientId.c_str()), g_free);
    gtk_widget_set_sensitive(item, e.sensitive);
    g_signal_connect(item, "activate", handlerFor(e.method), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), nullptr);
  if (atButton) {
    gtk_menu_popup_at_widget(GTK_MENU(menu), btn.window, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  }
}
