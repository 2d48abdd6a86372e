#pragma once

// Input from the renderer to the core. Pointer and edit events are addressed to a node id of
// the render tree; key events go to the window and the core routes them to the focused node.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/channels/value.h"
#include "ui/render/geometry.h"
#include "ui/render/render_tree.h"

namespace ui {

// What a node asks to receive: bit (1 << kind) of its "events" prop.
enum class EventKind : std::uint8_t {
  tap,  // primary click or touch tap
  doubleTap,
  longPressStart,     // position
  longPressMove,      // position
  longPressEnd,       // position
  secondaryTap,       // position (right click)
  panStart,           // position; "mouseOnly" prop: only mouse pointers start a pan
  panUpdate,          // position, delta
  panEnd,             // velocity
  horizontalDragEnd,  // velocity
  pointerDown,        // position
  pointerUp,          // position
  pointerCancel,
  changed,      // value: new text, bool, double, int index or list, by kind
  submitted,    // value: text of a text field at the input action
  changeStart,  // slider drag start; value
  changeEnd,    // slider drag end; value
  scrolled,     // value: the new scroll offset (double)
  pageSettled,  // value: the page index a pager settled on (int)
  focus,        // the user put the focus on this node (click into a field)
  dismiss,      // barrier tap of a dialog, sheet or menu route
  dropEnter,    // position
  dropOver,     // position
  dropLeave,
  drop,           // position; value: list of file URIs (strings)
  dragStarted,    // a drag source started a drag
  dragEnded,      // value: true when the drop was accepted
  linkTap,        // value: the index of the link span tapped in a rich text
  refresh,        // pull-to-refresh gesture
  transformed,    // value: [scale, dx, dy] of a pan-and-zoom view
  wheel,          // value: [steps (away from the user negative), x, y in the node]
  pointerSignal,  // a wheel turn over the node; heard by every listener on the way
};

using EventMask = std::uint32_t;
constexpr EventMask eventBit(EventKind kind) { return EventMask(1) << unsigned(kind); }
std::string_view eventName(EventKind kind);

struct InputEvent {
  render::NodeId target = 0;
  EventKind kind = EventKind::tap;
  Offset position;  // window coordinates
  Offset delta;
  Offset velocity;  // logical pixels per second
  Value value;
};

enum class LogicalKey : std::uint16_t {
  unknown,
  enter,
  numpadEnter,
  space,
  escape,
  tab,
  backspace,
  del,
  arrowLeft,
  arrowRight,
  arrowUp,
  arrowDown,
  home,
  end,
  pageUp,
  pageDown,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  keyA,
  keyB,
  keyC,
  keyD,
  keyE,
  keyF,
  keyG,
  keyH,
  keyI,
  keyJ,
  keyK,
  keyL,
  keyM,
  keyN,
  keyO,
  keyP,
  keyQ,
  keyR,
  keyS,
  keyT,
  keyU,
  keyV,
  keyW,
  keyX,
  keyY,
  keyZ,
  digit0,
  digit1,
  digit2,
  digit3,
  digit4,
  digit5,
  digit6,
  digit7,
  digit8,
  digit9,
  select,  // a remote control's OK key
  gameButtonA,
  goBack,  // a platform back key
};

// The renderer names keys as in this table ("Enter", "NumpadEnter", "ArrowDown", "KeyV"…).
std::string_view keyName(LogicalKey key);
LogicalKey keyFromName(std::string_view name);

enum class KeyEventKind : std::uint8_t { down, repeat, up };

namespace modifier {
constexpr std::uint8_t shift = 1, control = 2, alt = 4, meta = 8;
}

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::down;
  LogicalKey key = LogicalKey::unknown;
  std::uint8_t modifiers = 0;
  std::string character;  // the text the key types, if any

  bool shift() const { return modifiers & modifier::shift; }
  bool control() const { return modifiers & modifier::control; }
  bool alt() const { return modifiers & modifier::alt; }
  bool meta() const { return modifiers & modifier::meta; }
};

}  // namespace ui
