/*
 * Turns press, motion and release events into clicks, double presses, holds, drags and menus. A
 * press notes where it began and starts the hold timer; motion past the threshold makes it a drag
 * and stops that timer. The release then saves the new place, clicks at once or, for a screenshot
 * button that is not recording, starts a delay that a second press can cancel. The timers hold a
 * plain pointer to the Btn, so they must be cancelled before it is destroyed.
 */
#include "runner/overlays/overlay_pointer.h"

#include <cmath>

#include "runner/camera_capture.h"
#include "runner/overlays/overlay_actions.h"
#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_launcher.h"
#include "runner/overlays/overlay_menu.h"
#include "runner/overlays/overlay_place.h"
#include "runner/overlays/overlay_window.h"

namespace {

// Compared with |dx| + |dy| in pixels: a move of 3 and 2 makes 5 and is still a click, 4 and 2
// makes 6 and is a drag.
constexpr double kDragThreshold = 6;

// Zero stands for no timer, so calling this twice does no harm.
void cancelTimer(guint& id) {
  if (id) g_source_remove(id);
  id = 0;
}

bool delaysClick(const Btn& btn) { return btn.kind == "screenshot" && !btn.recording; }

// The open children may belong to another slot's launcher, so the client is compared too.
bool isUnfoldedLauncher(const Btn& btn) {
  return !g_launcherChildren.empty() && g_launcherExpandedClient == btn.clientId;
}

gboolean long_timer_cb(gpointer data) {
  Btn& btn = *static_cast<Btn*>(data);
  // The source ends with this call; zeroing its id keeps cancelTimer from removing a source that
  // is gone.
  btn.longPressTimer = 0;
  if (!btn.pressed || btn.dragged) return G_SOURCE_REMOVE;
  // With pressed cleared, the release still to come is neither a click nor the end of a drag.
  btn.pressed = btn.pressedLook = false;
  redraw(btn);
  if (btn.kind == "vpn" || btn.kind == "remote") {
    // Dated when the hold ends: a menu closes on a release that comes long after its opening,
    // and the release of this hold is still to come.
    if (btn.pressEvent) btn.pressEvent->button.time += overlayTimings().longPressMs;
    showMenu(btn, btn.pressEvent.get(), true);
  } else if (btn.kind == "screenshot") {
    overlayInvoke("recordToggle", btn, true);
  }
  return G_SOURCE_REMOVE;
}

gboolean click_timer_cb(gpointer data) {
  Btn& btn = *static_cast<Btn*>(data);
  btn.clickTimer = 0;
  doClick(btn);
  return G_SOURCE_REMOVE;
}

}  // namespace

OverlayTimings& overlayTimings() {
  static OverlayTimings timings;
  return timings;
}

void doClick(Btn& btn) {
  const std::string& k = btn.kind;
  const bool child = btn.launcherChild;
  if (k == "vpn") {
    overlayInvoke("toggle", btn);
  } else if (k == "remote") {
    overlayInvoke("fsToggle", btn);
  } else if (k == "screenshot") {
    if (!child && btn.recording) {
      overlayInvoke("recordToggle", btn, true);
    } else {
      overlayInvoke("screenshotCapture", btn);
    }
  } else if (k == "notes") {
    overlayInvoke("notesFromClipboard", btn);
  } else if (k == "voice") {
    overlayInvoke("voiceToggle", btn, !child);
  } else if (k == "textnote") {
    overlayShowWindow();
    overlayInvoke("textNote", btn);
  } else if (k == "launcher") {
    if (isUnfoldedLauncher(btn)) {
      collapseLauncher();
    } else {
      expandLauncher(btn);
    }
  } else if (k == "record") {
    overlayInvoke("recordToggle", btn, !child);
  } else if (k == "photo" && child) {
    skelvan_show_camera_capture(btn.path);
  }
  // Disposing the child right here would destroy btn while its event or timer callback is still
  // using it.
  if (child) collapseLauncherWhenIdle();
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  Btn& btn = *static_cast<Btn*>(data);
  if (event->button == GDK_BUTTON_SECONDARY) {
    if (event->type == GDK_BUTTON_PRESS) showMenu(btn, reinterpret_cast<GdkEvent*>(event), false);
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // GDK reports a double click as press, release, press, double press, release. The first release
  // started the click timer, which is cancelled here, and doublePressed keeps the last release
  // from starting another.
  if (event->type == GDK_2BUTTON_PRESS) {
    cancelTimer(btn.clickTimer);
    if (delaysClick(btn)) {
      overlayInvoke("screenshotCaptureLong", btn);
      btn.doublePressed = true;
    }
    return TRUE;
  }
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  btn.pressed = btn.pressedLook = true;
  btn.dragged = false;
  redraw(btn);
  // GTK's event is valid only during this handler, while the hold timer needs one later to open a
  // menu.
  btn.pressEvent.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  // Root coordinates, because the window moves under the pointer during a drag and positions
  // relative to it would shift.
  btn.pressRootX = event->x_root;
  btn.pressRootY = event->y_root;
  gtk_window_get_position(GTK_WINDOW(widget), &btn.startX, &btn.startY);
  cancelTimer(btn.longPressTimer);
  btn.longPressTimer = g_timeout_add(overlayTimings().longPressMs, long_timer_cb, &btn);
  return TRUE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  Btn& btn = *static_cast<Btn*>(data);
  if (!btn.pressed) return FALSE;
  const double dx = event->x_root - btn.pressRootX;
  const double dy = event->y_root - btn.pressRootY;
  // Once a drag has begun it stays one, even if the pointer comes back within the threshold.
  if (!btn.dragged && std::fabs(dx) + std::fabs(dy) < kDragThreshold) return TRUE;
  btn.dragged = true;
  cancelTimer(btn.longPressTimer);
  gtk_window_move(GTK_WINDOW(widget), btn.startX + static_cast<int>(dx),
                  btn.startY + static_cast<int>(dy));
  return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  Btn& btn = *static_cast<Btn*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const bool endsDoublePress = btn.doublePressed;
  btn.doublePressed = false;
  btn.pressedLook = false;
  redraw(btn);
  cancelTimer(btn.longPressTimer);
  if (btn.pressed && !btn.dragged) {
    btn.pressed = false;
    if (endsDoublePress) return TRUE;
    if (delaysClick(btn)) {
      cancelTimer(btn.clickTimer);
      btn.clickTimer = g_timeout_add(overlayTimings().screenshotClickDelayMs, click_timer_cb, &btn);
    } else {
      doClick(btn);
    }
  } else if (btn.pressed && btn.dragged) {
    // A launcher child's place is worked out from its launcher at each unfolding, so it is not
    // saved.
    if (!btn.launcherChild) saveButtonPlace(btn);
    btn.pressed = false;
  }
  return TRUE;
}
