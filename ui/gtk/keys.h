#pragma once

// GDK key events as the core's key events.

#include <gdk/gdk.h>

#include "ui/render/input.h"

namespace ui::gtk {

KeyEvent toKeyEvent(const GdkEventKey& event, bool repeat);
// Keys the core's focus handling owns (traversal, activation, dismissal, scrolling): they do
// not go on to GTK's own focus handling.
bool isNavigationKey(LogicalKey key);

}  // namespace ui::gtk
