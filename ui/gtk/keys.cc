/*
 * Turns a GDK key event into the core's KeyEvent: which key it is, whether it went down, repeats
 * or came up, the modifiers held, and the text it types. GDK does not mark repeats in the event,
 * so the caller has to say. The key and the text are found separately, so a key unknown to the
 * table can still carry a character.
 */
#include "ui/gtk/keys.h"

namespace ui::gtk {

namespace {

LogicalKey logicalKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
      return LogicalKey::enter;
    case GDK_KEY_KP_Enter:
      return LogicalKey::numpadEnter;
    case GDK_KEY_space:
      return LogicalKey::space;
    case GDK_KEY_Escape:
      return LogicalKey::escape;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return LogicalKey::tab;
    case GDK_KEY_BackSpace:
      return LogicalKey::backspace;
    case GDK_KEY_Delete:
      return LogicalKey::del;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return LogicalKey::arrowLeft;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return LogicalKey::arrowRight;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return LogicalKey::arrowUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return LogicalKey::arrowDown;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return LogicalKey::home;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return LogicalKey::end;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return LogicalKey::pageUp;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return LogicalKey::pageDown;
    case GDK_KEY_Select:
      return LogicalKey::select;
    case GDK_KEY_Back:
      return LogicalKey::goBack;
    default:
      break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    // Counts on the core's f1 to f12 being consecutive, as GDK's are: F5 lies 4 after F1 and
    // becomes f1 + 4. The letters and digits below need the same.
    return LogicalKey(int(LogicalKey::f1) + int(keyval - GDK_KEY_F1));
  }
  // Shift or Caps Lock gives the capital's keyval; lowered first, both `a` and `A` become keyA.
  guint lower = gdk_keyval_to_lower(keyval);
  if (lower >= GDK_KEY_a && lower <= GDK_KEY_z) {
    return LogicalKey(int(LogicalKey::keyA) + int(lower - GDK_KEY_a));
  }
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) {
    return LogicalKey(int(LogicalKey::digit0) + int(keyval - GDK_KEY_0));
  }
  return LogicalKey::unknown;
}

}  // namespace

KeyEvent toKeyEvent(const GdkEventKey& e, bool repeat) {
  KeyEvent k;
  // A release counts as up whatever `repeat` says.
  k.kind = e.type == GDK_KEY_RELEASE ? KeyEventKind::up
           : repeat                  ? KeyEventKind::repeat
                                     : KeyEventKind::down;
  k.key = logicalKey(e.keyval);
  // Shift+Tab arrives as ISO_Left_Tab, which logicalKey() reports as plain tab, so the shift has
  // to be kept here.
  if (e.state & GDK_SHIFT_MASK || e.keyval == GDK_KEY_ISO_Left_Tab) k.modifiers |= modifier::shift;
  if (e.state & GDK_CONTROL_MASK) k.modifiers |= modifier::control;
  if (e.state & GDK_MOD1_MASK) k.modifiers |= modifier::alt;
  if (e.state & (GDK_SUPER_MASK | GDK_META_MASK)) k.modifiers |= modifier::meta;
  gunichar c = gdk_keyval_to_unicode(e.keyval);
  // Return, Tab, Escape, BackSpace and Delete map to control characters, which are not text. With
  // Control held a key is a shortcut and carries no text either.
  if (c >= 0x20 && c != 0x7F && !(e.state & GDK_CONTROL_MASK)) {
    char buffer[8];
    // The buffer is not terminated, so the returned length decides how much is copied.
    int n = g_unichar_to_utf8(c, buffer);
    k.character.assign(buffer, std::size_t(n));
  }
  return k;
}

bool isNavigationKey(LogicalKey key) {
  switch (key) {
    case LogicalKey::tab:
    case LogicalKey::arrowLeft:
    case LogicalKey::arrowRight:
    case LogicalKey::arrowUp:
    case LogicalKey::arrowDown:
    case LogicalKey::pageUp:
    case LogicalKey::pageDown:
    case LogicalKey::home:
    case LogicalKey::end:
    case LogicalKey::enter:
    case LogicalKey::numpadEnter:
    case LogicalKey::space:
    case LogicalKey::escape:
    case LogicalKey::select:
    case LogicalKey::goBack:
      return true;
    default:
      return false;
  }
}

}  // namespace ui::gtk
