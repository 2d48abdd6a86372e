/*
 * Keeps a tree of elements in step with the widgets that builds return. A marked element is queued
 * with the build owner; its rebuild produces a widget, and `updateChild` decides whether the child
 * below is kept, updated, replaced or removed. Subtrees holding a global key are parked with the
 * owner instead of unmounted, so `retake` can place them elsewhere. Inherited elements and their
 * dependents point at each other, so both lists must change together.
 */
#include "ui/widgets/element.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "ui/widgets/build_owner.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace ui {

// `typeid` gives the dynamic type, so a subclass does not match its base. Updates rely on this
// when they cast the old widget to the type of the new one.
bool Widget::canUpdate(const Widget& next) const {
  return typeid(*this) == typeid(next) && key() == next.key();
}

std::string Widget::debugName() const { return typeid(*this).name(); }

std::unique_ptr<Element> StatelessWidget::createElement() const {
  return std::make_unique<StatelessElement>();
}

std::unique_ptr<Element> StatefulWidget::createElement() const {
  return std::make_unique<StatefulElement>(createState());
}

std::unique_ptr<Element> InheritedWidget::createElement() const {
  return std::make_unique<InheritedElement>();
}

BuildContext& StateBase::context() const {
  if (!element_) throw std::logic_error("state has no context before initState");
  return *element_;
}

void StateBase::setState(const std::function<void()>& fn) {
  if (!mounted_) throw std::logic_error("setState on a state that is not mounted");
  // Only a widget below the one building may still change: it is built later in this pass.
  if (Element* building = element_->owner().buildTarget()) {
    // The walk starts at the parent, so a state calling `setState` from its own build is refused
    // too. Both checks come before `fn` runs, so a refused call changes nothing.
    Element* e = element_->parent();
    while (e && e != building) e = e->parent();
    if (!e) {
      throw std::logic_error("setState of " + element_->widget().debugName() +
                             " during the build of " + building->widget().debugName() +
                             ": change state in a handler, initState or a post-frame callback");
    }
  }
  if (fn) fn();
  element_->markNeedsBuild();
}

Element::~Element() {
  if (alive_) *alive_ = false;
}

// Created on first request. A flag taken before mounting starts false and turns true in `mount`;
// being shared, it can still be read after the element is destroyed.
AliveFlag Element::aliveFlag() const {
  if (!alive_) alive_ = std::make_shared<bool>(mounted_);
  return alive_;
}

View& Element::view() const { return owner_->view(); }

void Element::mount(Element* parent, WidgetPtr widget) {
  parent_ = parent;
  widget_ = std::move(widget);
  depth_ = parent ? parent->depth_ + 1 : 0;
  if (parent) owner_ = parent->owner_;
  mounted_ = true;
  if (alive_) *alive_ = true;
  if (const GlobalKey* key = widget_->key().global()) key->shared().element = this;
}

void Element::update(WidgetPtr widget) {
  widget_ = std::move(widget);
  if (const GlobalKey* key = widget_->key().global()) key->shared().element = this;
}

void Element::unmount() {
  if (const GlobalKey* key = widget_->key().global()) {
    // Another element may have registered under the key since; its entry must stay.
    if (key->shared().element == this) key->shared().element = nullptr;
  }
  // Without this the inherited elements would go on notifying an element that has left the tree.
  for (InheritedElement* inherited : dependencies_) inherited->removeDependent(this);
  dependencies_.clear();
  if (inDirtyList_) owner_->forgetDirty(this);
  mounted_ = false;
  if (alive_) *alive_ = false;
}

void Element::markNeedsBuild() {
  if (!mounted_) return;
  if (!active_) {
    dirty_ = true;  // built if it is taken up again
    return;
  }
  // `dirty_` alone is not enough: it starts true and is also set while parked, in both cases
  // without the element being queued.
  if (dirty_ && inDirtyList_) return;
  dirty_ = true;
  owner_->scheduleBuildFor(this);
}

void Element::rebuild() {
  if (!mounted_ || !dirty_ || !active_) return;
  // Cleared before the build, so a mark made while it runs is kept for another one.
  dirty_ = false;
  performRebuild();
}

void Element::showOnScreen() {
  for (Element* e = parent_; e; e = e->parent_) e->revealDescendant(*this);
}

render::NodeId Element::renderId() const {
  std::vector<render::NodeId> ids;
  appendRenderIds(ids);
  return ids.empty() ? 0 : ids.front();
}

std::optional<Rect> Element::rect() const {
  render::NodeId id = renderId();
  if (!id || !owner_) return std::nullopt;
  return owner_->view().rectOf(id);
}

void Element::appendRenderIds(std::vector<render::NodeId>& ids) const { (void)ids; }

std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child,
                                              const WidgetPtr& widget) {
  if (!widget) {
    if (child) {
      deactivateChild(std::move(child));
      renderChildrenChanged();
    }
    return nullptr;
  }
  if (child) {
    // The very same widget object ends the pass here: nothing below is rebuilt on its account.
    // Dependents of an inherited widget further down are queued separately.
    if (child->widget_ == widget) return child;
    if (child->widget_->canUpdate(*widget)) {
      child->update(widget);
      return child;
    }
    // The old child goes first, so that a keyed element inside it is already parked when the new
    // subtree asks for it, as when a keyed widget gets a new wrapper.
    deactivateChild(std::move(child));
  }
  if (auto moved = retake(widget)) {
    renderChildrenChanged();
    return moved;
  }
  auto fresh = widget->createElement();
  fresh->owner_ = owner_;
  fresh->mount(this, widget);
  renderChildrenChanged();
  return fresh;
}

void Element::deactivateChild(std::unique_ptr<Element> child) {
  if (!child->holdsGlobalKey()) {
    child->unmount();
    return;
  }
  // With no parent, `retake` fetches this element from the owner. A keyed element deeper in the
  // parked subtree keeps its parent and is taken from there.
  child->parent_ = nullptr;
  child->deactivate();
  owner_->deactivate(std::move(child));
}

void Element::deactivate() {
  active_ = false;
  forEachChild([](Element& c) { c.deactivate(); });
}

bool Element::holdsGlobalKey() {
  bool found = widget_->key().isGlobal();
  if (!found) forEachChild([&found](Element& c) { found = found || c.holdsGlobalKey(); });
  return found;
}

std::unique_ptr<Element> Element::forgetChild(Element&) { return nullptr; }

std::unique_ptr<Element> Element::retake(const WidgetPtr& widget) {
  const GlobalKey* key = widget->key().global();
  Element* found = key ? key->shared().element : nullptr;
  if (!found || !found->widget_->canUpdate(*widget)) return nullptr;
  // Taking an ancestor, or this element itself, as a child would close the tree into a loop.
  for (Element* e = this; e; e = e->parent_) {
    if (e == found) throw std::logic_error("a global key placed below itself");
  }
  Element* oldParent = found->parent_;
  std::unique_ptr<Element> moved =
      oldParent ? oldParent->forgetChild(*found) : owner_->takeInactive(found);
  if (!moved) return nullptr;
  if (oldParent) oldParent->renderChildrenChanged();
  moved->parent_ = this;
  // Must come before `update`: `rebuild` does nothing while `active_` is false.
  moved->refreshPlacement();
  if (moved->widget_ != widget) moved->update(widget);
  return moved;
}

void Element::refreshPlacement() {
  active_ = true;
  depth_ = parent_ ? parent_->depth_ + 1 : 0;
  // Other inherited elements may stand above the new place, so the old registrations are dropped
  // and the next build registers afresh.
  if (!dependencies_.empty()) {
    for (InheritedElement* inherited : dependencies_) inherited->removeDependent(this);
    dependencies_.clear();
    dependencyChanged();
  }
  if (dirty_) markNeedsBuild();
  forEachChild([](Element& c) { c.refreshPlacement(); });
}

void Element::renderChildrenChanged() {
  for (Element* e = this; e; e = e->parent_) {
    if (auto* primitive = dynamic_cast<PrimitiveElement*>(e)) {
      owner_->childrenChanged(primitive);
      return;
    }
  }
}

// Matches the exact type, so a subclass of the requested widget is passed over. The search starts
// at the parent: an inherited element does not find itself.
InheritedElement* Element::findInherited(std::type_index type) const {
  for (Element* e = parent_; e; e = e->parent_) {
    if (auto* inherited = dynamic_cast<InheritedElement*>(e)) {
      if (std::type_index(typeid(inherited->widget())) == type) return inherited;
    }
  }
  return nullptr;
}

const Widget* Element::dependOnType(std::type_index type) {
  InheritedElement* found = findInherited(type);
  if (!found) return nullptr;
  // Asking twice registers once. The registration outlasts the build and ends when either element
  // unmounts or this one moves.
  if (std::find(dependencies_.begin(), dependencies_.end(), found) == dependencies_.end()) {
    dependencies_.push_back(found);
    found->addDependent(this);
  }
  return &found->widget();
}

const Widget* Element::lookupType(std::type_index type) const {
  InheritedElement* found = findInherited(type);
  return found ? &found->widget() : nullptr;
}

void ComponentElement::mount(Element* parent, WidgetPtr widget) {
  Element::mount(parent, std::move(widget));
  rebuild();
}

// The child goes first, so states further down are disposed before those above them.
void ComponentElement::unmount() {
  if (child_) unmountChild(*child_);
  Element::unmount();
}

void ComponentElement::performRebuild() {
  WidgetPtr built;
  Element* outer = owner().buildTarget();
  owner().setBuildTarget(this);
  try {
    built = build();
  } catch (...) {
    ErrorDetails details =
        describeError(std::current_exception(), "widgets library", widget().debugName());
    reportToolkitError(details);
    built = buildErrorWidget(details);
  }
  // Restored before the child is updated, also after a failed build. An `initState` below
  // therefore runs outside this element's build and may call `setState`.
  owner().setBuildTarget(outer);
  child_ = updateChild(std::move(child_), built);
}

void ComponentElement::forEachChild(const std::function<void(Element&)>& fn) {
  if (child_) fn(*child_);
}

void ComponentElement::appendRenderIds(std::vector<render::NodeId>& ids) const {
  if (child_) child_->appendRenderIds(ids);
}

std::unique_ptr<Element> ComponentElement::forgetChild(Element& child) {
  if (child_.get() != &child) return nullptr;
  return std::move(child_);
}

WidgetPtr StatelessElement::build() {
  return static_cast<const StatelessWidget&>(widget()).build(*this);
}

void StatelessElement::update(WidgetPtr widget) {
  Element::update(std::move(widget));
  dirty_ = true;
  rebuild();
}

// The state gets its element, widget and mounted mark before `initState`, which may use all three.
// The first build waits until after it, and still runs if `initState` throws.
void StatefulElement::mount(Element* parent, WidgetPtr widget) {
  Element::mount(parent, widget);
  state_->element_ = this;
  state_->widget_ = std::move(widget);
  state_->mounted_ = true;
  try {
    beforeInitState();
    state_->initState();
    state_->didChangeDependencies();
  } catch (...) {
    reportToolkitError(
        describeError(std::current_exception(), "widgets library", this->widget().debugName()));
  }
  rebuild();
}

WidgetPtr StatefulElement::build() {
  // Several changes before one build give a single call. It runs inside the guarded build, so an
  // error thrown here shows the error widget.
  if (dependenciesChanged_) {
    dependenciesChanged_ = false;
    state_->didChangeDependencies();
  }
  return state_->build(*this);
}

void StatefulElement::update(WidgetPtr widget) {
  // This copy keeps the old widget alive for `updateWidgetFrom` after both holders have switched
  // to the new one.
  WidgetPtr old = widgetPtr();
  Element::update(widget);
  state_->widget_ = std::move(widget);
  try {
    state_->updateWidgetFrom(*old);
  } catch (...) {
    reportToolkitError(
        describeError(std::current_exception(), "widgets library", this->widget().debugName()));
  }
  dirty_ = true;
  rebuild();
}

// The state's alive flag drops before the children unmount, while `mounted_` stays true until they
// are gone. `dispose` runs last, when `setState` already throws.
void StatefulElement::unmount() {
  *state_->alive_ = false;
  ComponentElement::unmount();
  state_->mounted_ = false;
  try {
    state_->dispose();
  } catch (...) {
    reportToolkitError(
        describeError(std::current_exception(), "widgets library", widget().debugName()));
  }
}

void StatefulElement::dependencyChanged() {
  dependenciesChanged_ = true;
  markNeedsBuild();
}

void InheritedElement::addDependent(Element* e) { dependents_.push_back(e); }

void InheritedElement::removeDependent(Element* e) { std::erase(dependents_, e); }

WidgetPtr InheritedElement::build() {
  return static_cast<const InheritedWidget&>(widget()).child();
}

void InheritedElement::update(WidgetPtr widget) {
  WidgetPtr old = widgetPtr();
  Element::update(std::move(widget));
  if (static_cast<const InheritedWidget&>(this->widget())
          .updateShouldNotify(static_cast<const InheritedWidget&>(*old))) {
    // Loops over a copy, so the list may change during the calls. Dependents are marked even where
    // an unchanged child widget stops the update from reaching them.
    for (Element* dependent : std::vector<Element*>(dependents_)) dependent->dependencyChanged();
  }
  dirty_ = true;
  rebuild();
}

void InheritedElement::unmount() {
  // Clears the dependents' side too, so none keeps a pointer to this element.
  for (Element* dependent : dependents_) std::erase(dependent->dependencies_, this);
  dependents_.clear();
  ComponentElement::unmount();
}

}  // namespace ui
