/*
 * Hosts focus nodes in the element tree, turns key events into intents and intents into actions. A
 * Shortcuts widget builds a focus node that can't take the focus itself but sees the keys bubbling
 * up from below. Its handler looks for a matching activator and has Actions::invoke walk up from
 * the focused element until an action accepts the intent. If none does, the key counts as ignored
 * and bubbles on.
 */
#include "ui/focus/shortcuts.h"

#include "ui/widgets/element.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// `node_` is the node in use; `own_` holds it only when the widget brought none. A node given by
// the widget is attached and detached here but not destroyed.
class FocusElement : public StatelessElement {
 public:
  FocusNode* attachedFocusNode() const override { return node_; }

 protected:
  WidgetPtr build() override { return args().child; }
  // The node is attached between mounting and the first build, so it is already in place when the
  // subtree below is built.
  void mount(Element* parent, WidgetPtr widget) override {
    Element::mount(parent, std::move(widget));
    attach();
    rebuild();
    if (args().autofocus) {
      FocusNode* node = node_;
      View* view = &this->view();
      addPostFrameCallback([node, view] {
        FocusNode* primary = view->focusManager().primaryFocus();
        // Autofocus doesn't take the focus from an ordinary node that already has it; a scope
        // holding the focus counts as nobody having chosen yet.
        if (node->attached() && (!primary || primary->isScope())) node->requestFocus();
      });
    }
  }
  void update(WidgetPtr widget) override {
    // Read before the base update, since args() looks at the current widget, which that call
    // replaces.
    FocusNode* before = args().focusNode;
    StatelessElement::update(std::move(widget));
    // Two widgets in a row without a node compare equal as null, so the element keeps its own
    // node, and the focus with it.
    if (args().focusNode != before) {
      detach();
      attach();
    }
    configure();
  }
  void unmount() override {
    StatelessElement::unmount();
    detach();
  }

 private:
  const Focus::Args& args() const { return static_cast<const Focus&>(widget()).args(); }
  void attach() {
    node_ = args().focusNode;
    if (!node_) {
      own_ = args().isScope ? std::make_unique<FocusScopeNode>(args().debugLabel)
                            : std::make_unique<FocusNode>(args().debugLabel);
      node_ = own_.get();
    }
    view().focusManager().attach(*node_, *this);
    configure();
  }
  // A widget without a handler leaves the node's handler alone. The two flags are written only to
  // the element's own node; on a node from outside they stay as its owner set them.
  void configure() {
    if (args().onKeyEvent) node_->onKeyEvent = args().onKeyEvent;
    if (!args().focusNode) {
      node_->canRequestFocus = args().canRequestFocus;
      node_->skipTraversal = args().skipTraversal;
    }
  }
  void detach() {
    // A node from outside may by now be attached to another element, and detaching it here would
    // take it away from that one.
    if (node_ && node_->context() == this) view().focusManager().detach(*node_);
    node_ = nullptr;
    // Comes after the detach, as the manager must let go of the node before it is destroyed.
    own_.reset();
  }

  FocusNode* node_ = nullptr;
  std::unique_ptr<FocusNode> own_;
};

}  // namespace

std::unique_ptr<Element> Focus::createElement() const { return std::make_unique<FocusElement>(); }

bool KeyActivator::accepts(const KeyEvent& event) const {
  if (event.kind == KeyEventKind::up) return false;
  if (event.kind == KeyEventKind::repeat && !includeRepeats) return false;
  // Modifiers must be equal, not merely included: Shift+Tab doesn't match the plain Tab entry, so
  // it can't move the focus forwards by mistake.
  return event.key == key && event.modifiers == modifiers;
}

WidgetPtr Shortcuts::build(BuildContext&) const {
  // The handler is stored in the focus node and runs long after this call, so it gets its own copy
  // of the map.
  Map map = map_;
  return focus({.child = child_,
                .onKeyEvent =
                    [map](FocusNode& node, const KeyEvent& event) {
                      for (const auto& [activator, intent] : map) {
                        // A match whose action refuses doesn't end the loop; a later entry for the
                        // same key can still handle it.
                        if (!activator.accepts(event)) continue;
                        FocusNode* primary = node.context()->view().focusManager().primaryFocus();
                        // Starting at the focused element lets actions below this widget answer
                        // first. The widget's own element is the start only when no attached node
                        // has the focus.
                        Element* from =
                            primary && primary->context() ? primary->context() : node.context();
                        if (Actions::invoke(*from, *intent)) return KeyResult::handled;
                      }
                      return KeyResult::ignored;
                    },
                .canRequestFocus = false,
                .skipTraversal = true,
                .debugLabel = "shortcuts"});
}

Shortcuts::Map Shortcuts::defaults() {
  using LK = LogicalKey;
  using TD = TraversalDirection;
  // Ctrl tells scrolling from moving the focus: Down gives a DirectionalFocusIntent, Ctrl+Down a
  // ScrollIntent.
  const std::uint8_t ctrl = modifier::control;
  return {
      {{LK::enter}, intent<ActivateIntent>()},
      {{LK::numpadEnter}, intent<ActivateIntent>()},
      {{LK::space}, intent<ActivateIntent>()},
      {{LK::escape}, intent<DismissIntent>()},
      {{LK::goBack}, intent<DismissIntent>()},
      {{LK::tab}, intent<NextFocusIntent>()},
      {{LK::tab, modifier::shift}, intent<PreviousFocusIntent>()},
      {{LK::arrowUp}, intent<DirectionalFocusIntent>(TD::up)},
      {{LK::arrowDown}, intent<DirectionalFocusIntent>(TD::down)},
      {{LK::arrowLeft}, intent<DirectionalFocusIntent>(TD::left)},
      {{LK::arrowRight}, intent<DirectionalFocusIntent>(TD::right)},
      {{LK::arrowUp, ctrl}, intent<ScrollIntent>(TD::up)},
      {{LK::arrowDown, ctrl}, intent<ScrollIntent>(TD::down)},
      {{LK::arrowLeft, ctrl}, intent<ScrollIntent>(TD::left)},
      {{LK::arrowRight, ctrl}, intent<ScrollIntent>(TD::right)},
      {{LK::pageUp}, intent<ScrollIntent>(TD::up, true)},
      {{LK::pageDown}, intent<ScrollIntent>(TD::down, true)},
  };
}

bool Actions::invoke(BuildContext& from, const Intent& intent) {
  // Intent has a virtual destructor, so this is the type of the actual object. It is matched
  // exactly: an action for a base type isn't found for a derived intent.
  std::type_index type = typeid(intent);
  for (Element* e = &from; e; e = e->parent()) {
    auto* actions = dynamic_cast<const Actions*>(&e->widget());
    if (!actions) continue;
    for (const auto& [t, fn] : actions->map_) {
      // The equal type is what makes the static_cast inside action() valid. `from` is passed on
      // unchanged, however far up the action was found.
      if (t == type && fn(intent, &from)) return true;
    }
  }
  return false;
}

Actions::Map Actions::focusDefaults() {
  auto manager = [](BuildContext* focused) -> FocusManager& {
    return focused->view().focusManager();
  };
  return {
      action<NextFocusIntent>(
          [manager](const NextFocusIntent&, BuildContext* f) { return manager(f).nextFocus(); }),
      action<PreviousFocusIntent>([manager](const PreviousFocusIntent&, BuildContext* f) {
        return manager(f).previousFocus();
      }),
      action<DirectionalFocusIntent>(
          [manager](const DirectionalFocusIntent& intent, BuildContext* f) {
            FocusNode* primary = manager(f).primaryFocus();
            // Answering false leaves the intent unhandled, so the focus doesn't move.
            if (intent.ignoreTextFields && primary && primary->isTextField) return false;
            return manager(f).focusInDirection(intent.direction);
          }),
      action<ActivateIntent>([](const ActivateIntent&, BuildContext* f) {
        // `f` is the element the search started from, not the one holding this map. If it isn't a
        // primitive with the primary focus, or activate() refuses, the search goes on upwards.
        auto* primitive = dynamic_cast<PrimitiveElement*>(f);
        return primitive && primitive->attachedFocusNode() &&
               primitive->attachedFocusNode()->hasPrimaryFocus() && primitive->activate();
      }),
  };
}

}  // namespace ui
