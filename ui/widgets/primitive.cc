/*
 * Turns a primitive widget into one render node and keeps that node's props, children, focus and
 * events in step with it. Mounting takes an id from the owner, then attaches focus, builds the
 * children and computes the props; an update repeats the last two and swaps the focus node if
 * needed. The owner is told of new props only when they differ from the last ones. Events come
 * back through handleEvent or activate, and focus changes mark the element for a rebuild that
 * refreshes the props but leaves the children alone.
 */
#include "ui/widgets/primitive.h"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "ui/widgets/build_owner.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/view.h"

namespace ui {

// The kind must match as well as what the base class checks, since the element keeps its node id
// across updates and a node stays of one kind.
bool Primitive::canUpdate(const Widget& next) const {
  return Widget::canUpdate(next) && static_cast<const Primitive&>(next).kind_ == kind_;
}

std::unique_ptr<Element> Primitive::createElement() const {
  return std::make_unique<PrimitiveElement>();
}

// The first entry wins if a kind was added twice. The pointer leads into this widget's own vector,
// so it lasts no longer than the widget.
const EventHandler* Primitive::handler(EventKind kind) const {
  for (const auto& [k, h] : handlers) {
    if (k == kind) return &h;
  }
  return nullptr;
}

PrimitiveElement::~PrimitiveElement() = default;

void PrimitiveElement::mount(Element* parent, WidgetPtr widget) {
  Element::mount(parent, std::move(widget));
  // The id comes before the children and props, as both report to the owner on behalf of this
  // node.
  id_ = owner().nodeCreated(this);
  attachFocus();
  dirty_ = false;
  updateChildren(true);
  refreshProps();
  if (primitive().autofocus && focusNode_) {
    View* view = &owner().view();
    // After the frame, when the whole route is in the tree; only if nothing else has focus.
    // The element may have left in the same frame, and its node with it.
    addPostFrameCallback([this, alive = aliveFlag(), view] {
      FocusNode* node = *alive ? focusNode_ : nullptr;
      if (!node || !node->attached()) return;
      FocusNode* primary = view->focusManager().primaryFocus();
      FocusScopeNode* scope = node->enclosingScope();
      // A scope holding the primary focus counts as no widget having it. The last case lets a
      // widget take focus in a scope that has no focused child yet, even while something in
      // another scope is focused.
      if (!primary || primary == scope || primary->isScope() ||
          (scope && scope->focusedChild() == nullptr)) {
        // Set before the request so that the focus listener, if it runs during it, does not scroll
        // the page. Afterwards it is corrected to whether the focus was really gained.
        autofocused_ = true;
        node->requestFocus();
        autofocused_ = node->hasPrimaryFocus();
      }
    });
  }
}

void PrimitiveElement::update(WidgetPtr widget) {
  // Read before the base update replaces the widget that primitive() returns.
  FocusNode* before = primitive().focusNode;
  Element::update(std::move(widget));
  // Without a given node, focusable is compared with whether an own node exists. If focusable
  // turns from false to true, ownFocusNode_ is still null, so the two differ and a node gets
  // attached.
  if (primitive().focusNode != before ||
      (!primitive().focusNode && primitive().focusable != bool(ownFocusNode_))) {
    detachFocus();
    attachFocus();
  }
  updateChildren(true);
  refreshProps();
}

void PrimitiveElement::performRebuild() { refreshProps(); }

void PrimitiveElement::unmount() {
  for (auto& child : children_) unmountChild(*child);
  children_.clear();
  detachFocus();
  owner().nodeRemoved(id_, this);
  Element::unmount();
}

// A node given by the widget is borrowed; otherwise a focusable primitive creates one and owns it.
// With neither, focusNode_ stays null and the rest of the class treats the element as unfocusable.
void PrimitiveElement::attachFocus() {
  const Primitive& p = primitive();
  focusNode_ = p.focusNode;
  if (!focusNode_ && p.focusable) {
    ownFocusNode_ = std::make_unique<FocusNode>(std::string(p.kind()));
    focusNode_ = ownFocusNode_.get();
  }
  if (!focusNode_) return;
  if (p.textField) focusNode_->isTextField = true;
  owner().view().focusManager().attach(*focusNode_, *this);
  // The rebuild updates the "focused" prop. Losing the focus also clears autofocused_, so when the
  // user comes back to this widget it is scrolled into view.
  focusListener_ = focusNode_->addListener([this] {
    markNeedsBuild();
    if (!focusNode_ || !focusNode_->hasPrimaryFocus()) {
      autofocused_ = false;
    } else if (!autofocused_) {
      showOnScreen();
    }
  });
}

void PrimitiveElement::detachFocus() {
  if (!focusNode_) return;
  focusNode_->removeListener(focusListener_);
  // A borrowed node may have been attached to another element in the meantime; then it is that
  // element's to detach.
  if (focusNode_->context() == this) owner().view().focusManager().detach(*focusNode_);
  focusNode_ = nullptr;
  ownFocusNode_.reset();
}

// Works in three passes: settle the wanted widgets, match old elements to them, then update or
// create in the new order. Matching is finished before anything is built, so leftovers can be
// deactivated in between.
void PrimitiveElement::updateChildren(bool widgetChanged) {
  if (!widgetChanged) return;
  std::vector<WidgetPtr> wanted;
  std::vector<const char*> slots;
  std::unordered_set<Key, Key::Hash> seen;
  for (const Child& child : primitive().children) {
    const Key& key = child.widget->key();
    // Null keys are exempt, so any number of unkeyed siblings may stand side by side.
    if (!key.isNull() && !seen.insert(key).second) {
      // Two siblings cannot both be the element of one key: the later one shows the error.
      ErrorDetails details = describeError(
          std::make_exception_ptr(std::logic_error("duplicate key " + key.debugString() +
                                                   " among the children of a " +
                                                   std::string(primitive().kind()))),
          "widgets library", child.widget->debugName());
      reportToolkitError(details);
      wanted.push_back(buildErrorWidget(details));
    } else {
      wanted.push_back(child.widget);
    }
    slots.push_back(child.slot);
  }
  // Keyed children are found by key wherever they were; the others in order.
  std::unordered_map<Key, std::unique_ptr<Element>, Key::Hash> keyed;
  std::vector<std::unique_ptr<Element>> unkeyed;
  for (auto& child : children_) {
    const Key& key = child->widget().key();
    if (key.isNull()) {
      unkeyed.push_back(std::move(child));
    } else {
      keyed.emplace(key, std::move(child));
    }
  }
  children_.clear();
  slots_.clear();
  std::vector<std::unique_ptr<Element>> matched(wanted.size());
  std::size_t nextUnkeyed = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const WidgetPtr& widget = wanted[i];
    const Key& key = widget->key();
    if (key.isNull()) {
      // The cursor moves on even after a mismatch, so unkeyed children pair by position. With old
      // kinds A, B and new kinds B, B, the first new child gets no element and the second reuses
      // the old B.
      if (nextUnkeyed < unkeyed.size() && unkeyed[nextUnkeyed]->widget().canUpdate(*widget)) {
        matched[i] = std::move(unkeyed[nextUnkeyed]);
      }
      if (nextUnkeyed < unkeyed.size()) ++nextUnkeyed;
    } else {
      auto it = keyed.find(key);
      if (it != keyed.end() && it->second->widget().canUpdate(*widget)) {
        matched[i] = std::move(it->second);
        keyed.erase(it);
      }
    }
  }
  // Before the new children build, so that a global key moving into one of them finds its
  // element free.
  for (auto& child : unkeyed) {
    if (child) deactivateChild(std::move(child));
  }
  for (auto& [key, child] : keyed) {
    if (child) deactivateChild(std::move(child));
  }
  std::vector<std::unique_ptr<Element>> next;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // An empty matched entry means there is no element to reuse for this widget.
    next.push_back(updateChild(std::move(matched[i]), wanted[i]));
  }
  children_ = std::move(next);
  slots_ = std::move(slots);
  owner().childrenChanged(this);
}

// Hands the element over without unmounting it. The slot at the same index goes too, because
// children_ and slots_ are read in parallel.
std::unique_ptr<Element> PrimitiveElement::forgetChild(Element& child) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() != &child) continue;
    std::unique_ptr<Element> out = std::move(children_[i]);
    children_.erase(children_.begin() + std::ptrdiff_t(i));
    slots_.erase(slots_.begin() + std::ptrdiff_t(i));
    return out;
  }
  return nullptr;
}

// Starts from a copy of the widget's props and adds what depends on the element. The event mask
// names the kinds that have a handler, so a widget without handlers or focus sets no "events" at
// all.
void PrimitiveElement::refreshProps() {
  const Primitive& p = primitive();
  render::Props props = p.props;
  EventMask mask = 0;
  for (const auto& [kind, handler] : p.handlers) mask |= eventBit(kind);
  if (p.onActivate) mask |= eventBit(EventKind::tap);
  if (focusNode_) {
    mask |= eventBit(EventKind::focus);
    const bool focused = focusNode_->hasPrimaryFocus();
    props.set("focused", focused);
    if (focused && autofocused_) props.set("autofocused", true);
  }
  if (mask) props.set("events", std::int64_t(mask));
  // Focusable nodes are tracked too: directional focus needs their rectangles.
  if (p.track || focusNode_) props.set("track", true);
  addOwnProps(props);
  if (!(props == props_)) {
    props_ = std::move(props);
    owner().propsChanged(this);
  }
}

bool PrimitiveElement::handleEvent(const InputEvent& event) {
  const Primitive& p = primitive();
  // A missing "enabled" prop counts as enabled.
  if (props_.find("enabled") && !props_.getBool("enabled")) return false;
  if (event.kind == EventKind::focus) {
    if (focusNode_) focusNode_->requestFocus();
    return focusNode_ != nullptr;
  }
  if (p.editedProp &&
      (event.kind == EventKind::changed || event.kind == EventKind::scrolled ||
       event.kind == EventKind::pageSettled || event.kind == EventKind::transformed)) {
    // The renderer shows this value already.
    sent_.set(p.editedProp, event.value);
  }
  const EventHandler* handler = p.handler(event.kind);
  if (!handler && event.kind == EventKind::tap && p.onActivate) {
    p.onActivate();
    return true;
  }
  if (!handler) return false;
  // A copy: the handler may rebuild this element with a new widget.
  EventHandler fn = *handler;
  fn(event);
  return true;
}

// Prefers onActivate and falls back to the tap handler, the reverse of a tap in handleEvent. That
// handler gets an event with empty position and value.
bool PrimitiveElement::activate() {
  const Primitive& p = primitive();
  if (props_.find("enabled") && !props_.getBool("enabled")) return false;
  if (p.onActivate) {
    auto fn = p.onActivate;
    fn();
    return true;
  }
  if (const EventHandler* handler = p.handler(EventKind::tap)) {
    EventHandler fn = *handler;
    fn(InputEvent{id_, EventKind::tap, {}, {}, {}, {}});
    return true;
  }
  return false;
}

void PrimitiveElement::childIds(std::vector<render::NodeId>& ids,
                                std::vector<std::string>& slots) const {
  // The slot list stays empty when no child is named; otherwise it gets one entry for each id.
  bool named = false;
  for (const char* slot : slots_) named = named || slot;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    std::size_t before = ids.size();
    children_[i]->appendRenderIds(ids);
    if (named) {
      // One child may add several ids, and all take its slot: a child in "actions" that adds two
      // ids yields "actions" twice. An unnamed child among named ones gets an empty string.
      for (std::size_t k = before; k < ids.size(); ++k)
        slots.emplace_back(slots_[i] ? slots_[i] : "");
    }
  }
}

void PrimitiveElement::forEachChild(const std::function<void(Element&)>& fn) {
  for (auto& child : children_) fn(*child);
}

void PrimitiveElement::appendRenderIds(std::vector<render::NodeId>& ids) const {
  ids.push_back(id_);
}

}  // namespace ui
