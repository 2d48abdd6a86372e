/*
 * Keeps the overlay buttons, finds them and disposes of them. Launcher children live in one flat
 * list, the others in a map by kind, so a lookup must say which side it means. The pointers it
 * hands out are borrowed and end with the button.
 */
#include "runner/overlays/overlay_button.h"

std::map<std::string, BtnList> g_buttons;
std::map<std::string, std::string> g_overlay_sig;
BtnList g_launcherChildren;
std::string g_launcherExpandedClient;

Btn* findButton(const std::string& kind, const std::string& clientId, std::int32_t slotNumber,
                bool launcherChild) {
  auto matches = [&](const std::unique_ptr<Btn>& b) {
    return b->kind == kind && b->clientId == clientId && b->slotNumber == slotNumber;
  };
  if (launcherChild) {
    for (auto& b : g_launcherChildren)
      if (matches(b)) return b.get();
    return nullptr;
  }
  auto it = g_buttons.find(kind);
  if (it == g_buttons.end()) return nullptr;
  for (auto& b : it->second)
    if (matches(b)) return b.get();
  return nullptr;
}

void disposeButton(std::unique_ptr<Btn> btn) {
  if (btn->longPressTimer) g_source_remove(btn->longPressTimer);
  if (btn->clickTimer) g_source_remove(btn->clickTimer);
  btn->longPressTimer = btn->clickTimer = 0;
  // Destroyed while btn still exists, since the window's signal handlers hold a plain pointer to
  // it.
  if (btn->window) gtk_widget_destroy(btn->window);
}
