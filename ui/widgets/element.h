#pragma once

// Elements: the living tree behind the widgets. An element stays in place while each build
// hands it a widget of the same type and key, so the state it holds survives rebuilds; a
// different type or key replaces it, and its state with it. An element under a global key
// moves with its state when the key turns up elsewhere in the same frame. The element is the
// build context a widget's `build` receives.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/render/geometry.h"
#include "ui/render/render_tree.h"
#include "ui/widgets/widget.h"

namespace ui {

class BuildOwner;
class FocusNode;
class InheritedElement;
class View;

class Element {
 public:
  Element() = default;
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const Widget& widget() const { return *widget_; }
  const WidgetPtr& widgetPtr() const { return widget_; }
  bool mounted() const { return mounted_; }
  // False from the moment the element leaves the tree; see ui/screen/safe_context.h.
  AliveFlag aliveFlag() const;
  Element* parent() const { return parent_; }
  int depth() const { return depth_; }
  BuildOwner& owner() const { return *owner_; }
  View& view() const;

  // The nearest T above, rebuilding this element when it changes; null when there is none.
  template <class T>
  const T* dependOn() {
    auto* found = dependOnType(typeid(T));
    return found ? static_cast<const T*>(found) : nullptr;
  }
  // The nearest T above, without depending on it (handlers, not builds).
  template <class T>
  const T* lookup() const {
    auto* found = lookupType(typeid(T));
    return found ? static_cast<const T*>(found) : nullptr;
  }
  template <class S>
  S* findAncestorState() const;
  template <class W>
  const W* findAncestorWidget() const {
    for (Element* e = parent_; e; e = e->parent_) {
      if (auto* w = dynamic_cast<const W*>(e->widget_.get())) return w;
    }
    return nullptr;
  }

  // The first render node at or below this element; 0 when it shows nothing.
  render::NodeId renderId() const;
  // This element's window rectangle, as the renderer last reported it for a tracked node.
  std::optional<Rect> rect() const;

  void markNeedsBuild();
  // The focus node this element places in the focus tree, if any.
  virtual FocusNode* attachedFocusNode() const { return nullptr; }
  void visitChildren(const std::function<void(Element&)>& fn) { forEachChild(fn); }

  // The element tree's own protocol; screens never call these.
  virtual void performRebuild() {}
  virtual void forEachChild(const std::function<void(Element&)>&) {}
  // The render nodes this element contributes to its nearest primitive ancestor.
  virtual void appendRenderIds(std::vector<render::NodeId>& ids) const;
  virtual void dependencyChanged() { markNeedsBuild(); }

 protected:
  friend class BuildOwner;
  friend class InheritedElement;

  // Only the tree puts elements in and takes them out: a build context offers neither.
  virtual void mount(Element* parent, WidgetPtr widget);
  virtual void update(WidgetPtr widget);
  virtual void unmount();
  static void unmountChild(Element& child) { child.unmount(); }

  void rebuild();
  // Mounts, updates, replaces or removes `child` to show `widget` (null removes).
  std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, const WidgetPtr& widget);
  // Removes a child: unmounted at once, or at the end of the frame when a global key below
  // it may be taken up elsewhere before then.
  void deactivateChild(std::unique_ptr<Element> child);
  // Gives up a child whose global key moved elsewhere; null when this element does not hold it.
  virtual std::unique_ptr<Element> forgetChild(Element& child);
  // The render nodes below changed: the nearest primitive above lists its children again.
  void renderChildrenChanged();

  void setOwner(BuildOwner& owner) { owner_ = &owner; }
  const Widget* dependOnType(std::type_index type);
  const Widget* lookupType(std::type_index type) const;
  InheritedElement* findInherited(std::type_index type) const;

  bool dirty_ = true;
  bool inDirtyList_ = false;

 private:
  // The element of `widget`'s global key, taken from where it was to live under this one.
  std::unique_ptr<Element> retake(const WidgetPtr& widget);
  bool holdsGlobalKey();
  // Out of the tree until the end of the frame: not built meanwhile.
  void deactivate();
  // After a move: the depth follows the new parent, and inherited values are looked up again.
  void refreshPlacement();

  WidgetPtr widget_;
  Element* parent_ = nullptr;
  BuildOwner* owner_ = nullptr;
  int depth_ = 0;
  bool mounted_ = false;
  bool active_ = true;
  std::vector<InheritedElement*> dependencies_;
  mutable std::shared_ptr<bool> alive_;
};

// One child, built by `build`. Errors thrown by a build go to the toolkit error handler and
// the error widget takes the child's place.
class ComponentElement : public Element {
 protected:
  virtual WidgetPtr build() = 0;
  void mount(Element* parent, WidgetPtr widget) override;
  void unmount() override;
  void performRebuild() override;
  void forEachChild(const std::function<void(Element&)>& fn) override;
  void appendRenderIds(std::vector<render::NodeId>& ids) const override;
  std::unique_ptr<Element> forgetChild(Element& child) override;

  std::unique_ptr<Element> child_;
};

class StatelessElement : public ComponentElement {
 protected:
  WidgetPtr build() override;
  void update(WidgetPtr widget) override;
};

class StatefulElement : public ComponentElement {
 public:
  explicit StatefulElement(std::unique_ptr<StateBase> state) : state_(std::move(state)) {}
  StateBase& state() { return *state_; }

 protected:
  WidgetPtr build() override;
  void mount(Element* parent, WidgetPtr widget) override;
  void update(WidgetPtr widget) override;
  void unmount() override;
  void dependencyChanged() override;
  // Runs after the element is in the tree and before the state's initState.
  virtual void beforeInitState() {}

 private:
  std::unique_ptr<StateBase> state_;
  bool dependenciesChanged_ = false;
};

class InheritedElement : public ComponentElement {
 public:
  void addDependent(Element* e);
  void removeDependent(Element* e);

 protected:
  WidgetPtr build() override;
  void update(WidgetPtr widget) override;
  void unmount() override;

 private:
  std::vector<Element*> dependents_;
};

template <class S>
S* Element::findAncestorState() const {
  for (Element* e = parent_; e; e = e->parent_) {
    if (auto* stateful = dynamic_cast<StatefulElement*>(e)) {
      if (auto* s = dynamic_cast<S*>(&stateful->state())) return s;
    }
  }
  return nullptr;
}

}  // namespace ui
