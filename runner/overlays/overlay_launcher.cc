/*
 * Builds a column of tool buttons beside a launcher button and takes it down again. Expanding
 * fills g_launcherChildren and notes the client in g_launcherExpandedClient; collapsing empties
 * both. Expanding collapses first, so at most one launcher is unfolded at a time.
 */
#include "runner/overlays/overlay_launcher.h"

#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_place.h"
#include "runner/overlays/overlay_window.h"

namespace {

constexpr int kStep = 62;

gboolean collapse_idle(gpointer) {
  collapseLauncher();
  return G_SOURCE_REMOVE;
}

}  // namespace

void expandLauncher(const Btn& launcher) {
  collapseLauncher();
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(launcher.window), &x, &y);
  Rect wa;
  const int top = primaryWorkArea(wa) ? wa.y : 0;
  // Goes upward unless five steps would pass the top of the work area: with top 0, y = 300 gives
  // 300 - 310 = -10, so the column runs down.
  const int direction = y - 5 * kStep < top ? 1 : -1;
  int k = 1;
  for (const char* kind : kChildKinds) {
    auto child = createButton(kind, launcher.clientId, 0);
    child->slotNumber = launcher.slotNumber;
    child->accounts = launcher.accounts;
    child->path = launcher.path;
    child->launcherChild = true;
    gtk_window_move(GTK_WINDOW(child->window), x, y + direction * kStep * k++);
    redraw(*child);
    g_launcherChildren.push_back(std::move(child));
  }
  g_launcherExpandedClient = launcher.clientId;
}

void collapseLauncher() {
  // Moved out first, so the shared list is already empty while the buttons are disposed.
  BtnList children = std::move(g_launcherChildren);
  g_launcherChildren.clear();
  for (auto& child : children) disposeButton(std::move(child));
  g_launcherExpandedClient.clear();
}

void collapseLauncherWhenIdle() { g_idle_add(collapse_idle, nullptr); }
