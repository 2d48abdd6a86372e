/*
 * Turns event kinds and keys into their names, and key names back into keys. Both tables are
 * indexed by the enum's value, so their entries must stand in the order of the enumerators in
 * input.h.
 */
#include "ui/render/input.h"

#include <array>

namespace ui {

namespace {

constexpr auto kEventNames = std::to_array<std::string_view>(
    {"tap",          "doubleTap", "longPressStart", "longPressMove", "longPressEnd",
     "secondaryTap", "panStart",  "panUpdate",      "panEnd",        "horizontalDragEnd",
     "pointerDown",  "pointerUp", "pointerCancel",  "changed",       "submitted",
     "changeStart",  "changeEnd", "scrolled",       "pageSettled",   "focus",
     "dismiss",      "dropEnter", "dropOver",       "dropLeave",     "drop",
     "dragStarted",  "dragEnded", "linkTap",        "refresh",       "transformed",
     "wheel",        "pointerSignal"});

// LogicalKey::enter has the value 1 and so reads "Enter", the second entry.
constexpr auto kKeyNames = std::to_array<std::string_view>(
    {"Unknown", "Enter",     "NumpadEnter", "Space",   "Escape",    "Tab",    "Backspace",
     "Delete",  "ArrowLeft", "ArrowRight",  "ArrowUp", "ArrowDown", "Home",   "End",
     "PageUp",  "PageDown",  "F1",          "F2",      "F3",        "F4",     "F5",
     "F6",      "F7",        "F8",          "F9",      "F10",       "F11",    "F12",
     "KeyA",    "KeyB",      "KeyC",        "KeyD",    "KeyE",      "KeyF",   "KeyG",
     "KeyH",    "KeyI",      "KeyJ",        "KeyK",    "KeyL",      "KeyM",   "KeyN",
     "KeyO",    "KeyP",      "KeyQ",        "KeyR",    "KeyS",      "KeyT",   "KeyU",
     "KeyV",    "KeyW",      "KeyX",        "KeyY",    "KeyZ",      "Digit0", "Digit1",
     "Digit2",  "Digit3",    "Digit4",      "Digit5",  "Digit6",    "Digit7", "Digit8",
     "Digit9",  "Select",    "GameButtonA", "GoBack"});

// Catches a missing or extra name, but not two names swapped. It counts up to the last enumerator,
// so a key added after goBack has to be named here instead.
static_assert(kKeyNames.size() == std::size_t(LogicalKey::goBack) + 1);
static_assert(kEventNames.size() == std::size_t(EventKind::pointerSignal) + 1);
// pointerSignal is 31, the highest bit of the 32-bit mask; one more kind needs a wider EventMask.
static_assert(std::size_t(EventKind::pointerSignal) < sizeof(EventMask) * 8);

}  // namespace

// The index is not checked: the kind must be one of the declared enumerators.
std::string_view eventName(EventKind kind) { return kEventNames[std::size_t(kind)]; }

std::string_view keyName(LogicalKey key) { return kKeyNames[std::size_t(key)]; }

// Matches the exact spelling, case included; a name outside the table gives unknown.
LogicalKey keyFromName(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return LogicalKey(i);
  }
  return LogicalKey::unknown;
}

}  // namespace ui
