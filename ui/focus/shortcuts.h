#pragma once

// Focus widgets, and keys turned into intents (Shortcuts) that actions carry out (Actions).
//
//   ui::make<ui::Shortcuts>(ui::Shortcuts::Map{{{ui::LogicalKey::select}, ui::intent<OkIntent>()}},
//       ui::make<ui::Actions>(ui::Actions::Map{ui::action<OkIntent>([](const OkIntent&) {…})},
//           child));

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/focus/focus_node.h"
#include "ui/widgets/widget.h"

namespace ui {

// A focus node for a subtree; the node is the widget's or the element's own.
class Focus : public Widget {
 public:
  struct Args {
    WidgetPtr child;
    FocusNode* focusNode = nullptr;
    std::function<KeyResult(FocusNode&, const KeyEvent&)> onKeyEvent;
    bool autofocus = false;
    bool canRequestFocus = true;
    bool skipTraversal = false;
    bool isScope = false;
    std::string debugLabel;
    Key key;
  };
  explicit Focus(Args args) : Widget(args.key), args_(std::move(args)) {}
  const Args& args() const { return args_; }
  std::unique_ptr<Element> createElement() const override;

 private:
  Args args_;
};

inline WidgetPtr focus(Focus::Args args) { return make<Focus>(std::move(args)); }
// A scope: give `focusNode` a FocusScopeNode, or let the element make one.
inline WidgetPtr focusScope(Focus::Args args) {
  args.isScope = true;
  return make<Focus>(std::move(args));
}

struct Intent {
  virtual ~Intent() = default;
};
struct ActivateIntent : Intent {};
struct DismissIntent : Intent {};
struct NextFocusIntent : Intent {};
struct PreviousFocusIntent : Intent {};
struct DirectionalFocusIntent : Intent {
  explicit DirectionalFocusIntent(TraversalDirection d, bool ignoreText = true)
      : direction(d), ignoreTextFields(ignoreText) {}
  TraversalDirection direction;
  // When a text field has the focus, the arrows stay with it.
  bool ignoreTextFields;
};
struct ScrollIntent : Intent {
  explicit ScrollIntent(TraversalDirection d, bool byPage = false) : direction(d), page(byPage) {}
  TraversalDirection direction;
  bool page;
};

template <class I, class... Args>
std::shared_ptr<const Intent> intent(Args&&... args) {
  return std::make_shared<const I>(std::forward<Args>(args)...);
}

// A key with exactly these modifiers.
struct KeyActivator {
  LogicalKey key = LogicalKey::unknown;
  std::uint8_t modifiers = 0;
  bool includeRepeats = true;
  bool accepts(const KeyEvent& event) const;
};

class Shortcuts : public StatelessWidget {
 public:
  using Map = std::vector<std::pair<KeyActivator, std::shared_ptr<const Intent>>>;
  Shortcuts(Map map, WidgetPtr child) : map_(std::move(map)), child_(std::move(child)) {}
  WidgetPtr build(BuildContext& context) const override;
  // Enter, numpad Enter and Space activate; Escape and the back key dismiss or leave the page;
  // Tab and Shift+Tab move focus; arrows move it by direction (not out of text fields);
  // Ctrl+arrows and Page keys scroll.
  static Map defaults();

 private:
  Map map_;
  WidgetPtr child_;
};

// An action answers whether it handled the intent; unhandled intents go on upwards.
using ActionFn = std::function<bool(const Intent&, BuildContext* focused)>;

template <class I>
std::pair<std::type_index, ActionFn> action(std::function<bool(const I&, BuildContext*)> fn) {
  return {typeid(I), [fn = std::move(fn)](const Intent& i, BuildContext* focused) {
            return fn(static_cast<const I&>(i), focused);
          }};
}

class Actions : public StatelessWidget {
 public:
  using Map = std::vector<std::pair<std::type_index, ActionFn>>;
  Actions(Map map, WidgetPtr child) : map_(std::move(map)), child_(std::move(child)) {}
  WidgetPtr build(BuildContext&) const override { return child_; }

  // Runs the nearest action for the intent at or above `from`.
  static bool invoke(BuildContext& from, const Intent& intent);
  // Focus traversal and activation of the focused control.
  static Map focusDefaults();

 private:
  Map map_;
  WidgetPtr child_;
};

}  // namespace ui
