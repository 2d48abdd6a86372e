#pragma once

// The fixed Russian context menu of an overlay button.

#include <gdk/gdk.h>

#include <string>
#include <vector>

struct Btn;

struct OverlayMenuEntry {
  std::string label;
  const char* method;  // null: show the main window
  bool sensitive;
};

std::vector<OverlayMenuEntry> overlayMenuEntries(const Btn& btn);
// At the pointer, or with its top-left corner at the button's; `trigger` is the press that
// opens it.
void showMenu(Btn& btn, const GdkEvent* trigger, bool atButton);
