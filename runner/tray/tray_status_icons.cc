/*
 * Shows each tray slot as a pair of GtkStatusIcons and turns clicks on them into a menu or an
 * opened window. A left press is not acted on at once: it is remembered with a timer, which pops
 * up the menu unless a double click or a rebuild cancels it first. The icons are kept in the order
 * of g_tray_slots, so that a slot index finds its pair; the pairs must be rebuilt when the slots
 * change.
 */
#include "runner/tray/tray_status_icons.h"

#include <gtk/gtk.h>

#include <vector>

#include "runner/tray.h"
#include "runner/tray/tray_menu.h"

namespace {

struct IconData {
  std::string clientId;
  bool folder;
};

struct SlotIcons {
  GtkStatusIcon* vpn;
  GtkStatusIcon* folder;
};

std::vector<SlotIcons> g_icons;

struct PendingTrayClick {
  GtkStatusIcon* icon = nullptr;
  std::string clientId;
  bool folder = false;
  // The GLib source id of the running timer; 0 means that there is nothing to remove.
  guint timer = 0;
};
PendingTrayClick g_pending_click;

void cancelPendingClick() {
  if (g_pending_click.timer) g_source_remove(g_pending_click.timer);
  g_pending_click = {};
}

void destroyMenuLater(GtkMenuShell* menu, gpointer) {
  // The activated item's handler runs after "deactivate": destroy only once it has run.
  g_idle_add(
      [](gpointer menu) {
        gtk_widget_destroy(GTK_WIDGET(menu));
        return G_SOURCE_REMOVE;
      },
      menu);
}

void popUp(GtkStatusIcon* icon, const std::string& clientId, bool folder, guint button,
           guint32 time) {
  GtkWidget* menu = buildSlotMenu(findTraySlot(clientId), folder, "");
  g_signal_connect(menu, "deactivate", G_CALLBACK(destroyMenuLater), nullptr);
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                 time);
}

gboolean tray_click_timeout(gpointer) {
  // Returning G_SOURCE_REMOVE ends this timer, so its id is forgotten first and cancelPendingClick
  // cannot remove it a second time.
  g_pending_click.timer = 0;
  if (g_pending_click.icon)
    popUp(g_pending_click.icon, g_pending_click.clientId, g_pending_click.folder, 1, 0);
  // Reset after popUp, which receives the client id by reference into this struct.
  g_pending_click = {};
  return G_SOURCE_REMOVE;
}

guint doubleClickTime() {
  gint ms = 400;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  // A setting below 1 ms counts as unusable: 0 gives 400, while 1 stays 1.
  return ms < 1 ? 400 : static_cast<guint>(ms);
}

gboolean on_tray_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
  // FALSE leaves other buttons to GTK, which reports a right press as "popup-menu".
  if (event->button != 1) return FALSE;
  auto* d = static_cast<IconData*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    // GTK sends a second plain press before GDK_2BUTTON_PRESS, so the timer is restarted here and
    // then cancelled below.
    cancelPendingClick();
    g_pending_click = {icon, d->clientId, d->folder, 0};
    g_pending_click.timer = g_timeout_add(doubleClickTime(), tray_click_timeout, nullptr);
  } else if (event->type == GDK_2BUTTON_PRESS) {
    cancelPendingClick();
    openFromTray(d->clientId, d->folder);
  }
  return TRUE;
}

void on_tray_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
  auto* d = static_cast<IconData*>(data);
  popUp(icon, d->clientId, d->folder, button, time);
}

void freeIconData(gpointer data, GClosure*) { delete static_cast<IconData*>(data); }

GtkStatusIcon* makeSlotIcon(const std::string& clientId, bool folder) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  // Each connection owns its own IconData, because freeIconData deletes it when that connection's
  // closure goes; a shared one would be deleted twice.
  g_signal_connect_data(icon, "button-press-event", G_CALLBACK(on_tray_button),
                        new IconData{clientId, folder}, freeIconData, G_CONNECT_AFTER);
  g_signal_connect_data(icon, "popup-menu", G_CALLBACK(on_tray_popup),
                        new IconData{clientId, folder}, freeIconData, GConnectFlags(0));
  gtk_status_icon_set_visible(icon, TRUE);
  return icon;
}

void release(GtkStatusIcon* icon) {
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

}  // namespace

void statusIconsRebuild() {
  // A click pending on an icon that is about to go would pop a menu for a destroyed icon.
  cancelPendingClick();
  for (SlotIcons& icons : g_icons) {
    release(icons.vpn);
    release(icons.folder);
  }
  g_icons.clear();
  for (const TraySlot& slot : g_tray_slots) {
    GtkStatusIcon* vpn = makeSlotIcon(slot.clientId, false);
    g_icons.push_back({vpn, makeSlotIcon(slot.clientId, true)});
  }
}

void statusIconApply(size_t slotIndex, bool folder, GdkPixbuf* picture, const std::string& tooltip,
                     bool visible) {
  // An index without a pair is ignored, for instance when no icons have been built.
  if (slotIndex >= g_icons.size()) return;
  GtkStatusIcon* icon = folder ? g_icons[slotIndex].folder : g_icons[slotIndex].vpn;
  gtk_status_icon_set_from_pixbuf(icon, picture);
  gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
  gtk_status_icon_set_visible(icon, visible);
}

GtkStatusIcon* statusIconOf(size_t slotIndex, bool folder) {
  if (slotIndex >= g_icons.size()) return nullptr;
  return folder ? g_icons[slotIndex].folder : g_icons[slotIndex].vpn;
}
