#pragma once

// Buttons and other controls. A control without its callback is shown disabled.
//
// Kinds and props (all: enabled, tooltip; focusable; activation runs the main callback):
//   "button"    variant ("filled"|"tonal"|"outlined"|"text"|"icon"|"fab"), extended (fab with
//               a label); places "icon", "label"; event tap; style {background, foreground}
//   "switch"    value; event changed (the renderer asks, the core's value shows)
//   "checkbox"  value (true, false, or null for the third state); event changed
//   "radio"     selected; event tap
//   "listTile"  dense, selected, contentPadding; places "leading", "title", "subtitle",
//               "trailing"; events tap, longPressStart
//   "dropdown"  items (list of labels), selected (index, or null), label, dense; event
//               changed (value: index)
//   "segmented" segments (list of {label, icon}), selected (list of indices), multi; event
//               changed (value: index tapped)
//   "slider"    value, min, max, divisions, label; events changeStart, changed, changeEnd
//               (value: double); the value is edited while dragging
//   "chip"      place "avatar", "label"; event tap
//   "expansionTile"  expanded (edited); places "leading", "title", "subtitle", "children";
//               event changed (value: expanded)
//   "refresh"   refreshing; event refresh; one child, the scrolling body

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/style.h"

namespace ui {

enum class ButtonVariant { filled, tonal, outlined, text, icon, fab };

struct ButtonArgs {
  std::function<void()> onPressed;
  WidgetPtr child;  // the label
  WidgetPtr icon;
  std::string tooltip;
  std::optional<Color> background;
  std::optional<Color> foreground;
  FocusNode* focusNode = nullptr;
  bool autofocus = false;
  Key key;
};
WidgetPtr FilledButton(ButtonArgs args);
WidgetPtr TonalButton(ButtonArgs args);
WidgetPtr OutlinedButton(ButtonArgs args);
WidgetPtr TextButton(ButtonArgs args);
WidgetPtr IconButton(ButtonArgs args);
// With a label (`child`) the extended form.
WidgetPtr FloatingActionButton(ButtonArgs args);

struct ToggleArgs {
  bool value = false;
  std::function<void(bool)> onChanged;
  std::string tooltip;
  FocusNode* focusNode = nullptr;
  bool autofocus = false;
  Key key;
};
WidgetPtr Switch(ToggleArgs args);

struct CheckboxArgs {
  std::optional<bool> value = false;  // nullopt: the third state
  std::function<void(bool)> onChanged;
  FocusNode* focusNode = nullptr;
  Key key;
};
WidgetPtr Checkbox(CheckboxArgs args);

struct RadioArgs {
  bool selected = false;
  std::function<void()> onSelected;
  FocusNode* focusNode = nullptr;
  Key key;
};
WidgetPtr Radio(RadioArgs args);

struct ListTileArgs {
  WidgetPtr leading;
  WidgetPtr title;
  WidgetPtr subtitle;
  WidgetPtr trailing;
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  bool dense = false;
  bool selected = false;
  bool enabled = true;
  std::optional<EdgeInsets> contentPadding;
  FocusNode* focusNode = nullptr;
  bool autofocus = false;
  Key key;
};
WidgetPtr ListTile(ListTileArgs args);

struct ToggleTileArgs {
  WidgetPtr title;
  WidgetPtr subtitle;
  WidgetPtr secondary;
  bool value = false;
  std::function<void(bool)> onChanged;
  bool dense = false;
  FocusNode* focusNode = nullptr;
  Key key;
};
WidgetPtr SwitchListTile(ToggleTileArgs args);
WidgetPtr CheckboxListTile(ToggleTileArgs args);

struct DropdownArgs {
  std::vector<std::string> items;
  std::optional<int> selected;
  std::function<void(int)> onChanged;
  std::string label;  // shown as the field's label when set
  bool dense = false;
  FocusNode* focusNode = nullptr;
  Key key;
};
WidgetPtr Dropdown(DropdownArgs args);

struct Segment {
  std::string label;
  std::string icon;
};
struct SegmentedArgs {
  std::vector<Segment> segments;
  std::vector<int> selected;
  bool multi = false;
  std::function<void(int)> onTapped;
  Key key;
};
WidgetPtr SegmentedButton(SegmentedArgs args);

struct SliderArgs {
  double value = 0;
  double min = 0;
  double max = 1;
  std::optional<int> divisions;
  std::string label;
  std::function<void(double)> onChanged;
  std::function<void(double)> onChangeStart;
  std::function<void(double)> onChangeEnd;
  Key key;
};
WidgetPtr Slider(SliderArgs args);

struct ChipArgs {
  WidgetPtr label;
  WidgetPtr avatar;
  std::function<void()> onPressed;
  std::string tooltip;
  Key key;
};
WidgetPtr ActionChip(ChipArgs args);

struct ExpansionTileArgs {
  WidgetPtr leading;
  WidgetPtr title;
  WidgetPtr subtitle;
  std::vector<WidgetPtr> children;
  bool initiallyExpanded = false;
  std::function<void(bool)> onExpansionChanged;
  Key key;
};
// Remembers whether it is open; the children are built only while it is.
WidgetPtr ExpansionTile(ExpansionTileArgs args);

// Pull-to-refresh around a scrolling body; shows progress until the task ends.
WidgetPtr RefreshIndicator(std::function<Task<void>()> onRefresh, WidgetPtr child, Key key = {});

}  // namespace ui
