#pragma once

// Primitives: the widgets the renderer knows. Each is a kind, props, children in named places
// and input handlers; its element is one node of the render tree (render/render_tree.h).
// The vocabulary headers (layout.h, text.h, controls.h, …) make them; screens never name a
// kind themselves.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/focus/focus_node.h"
#include "ui/render/input.h"
#include "ui/widgets/element.h"

namespace ui {

using EventHandler = std::function<void(const InputEvent&)>;

struct Child {
  WidgetPtr widget;
  const char* slot = nullptr;  // a string literal, or null in a plain child list
};

class Primitive : public Widget {
 public:
  // `kind` must be a string literal.
  explicit Primitive(std::string_view kind, Key key = {}) : Widget(std::move(key)), kind_(kind) {}

  std::string_view kind() const { return kind_; }
  bool canUpdate(const Widget& next) const override;
  std::unique_ptr<Element> createElement() const override;
  std::string debugName() const override { return std::string(kind_); }
  const EventHandler* handler(EventKind kind) const;

  render::Props props;
  std::vector<Child> children;
  std::vector<std::pair<EventKind, EventHandler>> handlers;
  // Enter, numpad Enter or Space while the node has the focus.
  std::function<void()> onActivate;
  // The prop the renderer edits itself ("text", "value", "page"…): an edit event records it
  // as shown, so it is not sent back.
  const char* editedProp = nullptr;
  FocusNode* focusNode = nullptr;  // given by the user of the widget
  bool focusable = false;          // takes a node of its own when none is given
  bool autofocus = false;
  bool textField = false;
  bool track = false;

 private:
  std::string_view kind_;
};

// Builds a Primitive step by step; null children and empty handlers are left out.
class PrimitiveBuilder {
 public:
  explicit PrimitiveBuilder(std::string_view kind, Key key = {})
      : p_(std::make_shared<Primitive>(kind, std::move(key))) {}
  // Continues a primitive of a subclass made by the caller.
  static PrimitiveBuilder wrap(std::shared_ptr<Primitive> p) {
    return PrimitiveBuilder(std::move(p));
  }

  PrimitiveBuilder& prop(std::string_view name, Value value) {
    p_->props.set(name, std::move(value));
    return *this;
  }
  template <class T>
  PrimitiveBuilder& propIf(bool condition, std::string_view name, T&& value) {
    if (condition) p_->props.set(name, Value(std::forward<T>(value)));
    return *this;
  }
  PrimitiveBuilder& on(EventKind kind, EventHandler handler) {
    if (handler) p_->handlers.emplace_back(kind, std::move(handler));
    return *this;
  }
  PrimitiveBuilder& child(WidgetPtr widget, const char* slot = nullptr) {
    if (widget) p_->children.push_back({std::move(widget), slot});
    return *this;
  }
  PrimitiveBuilder& children(const std::vector<WidgetPtr>& widgets, const char* slot = nullptr) {
    for (const auto& w : widgets) child(w, slot);
    return *this;
  }
  PrimitiveBuilder& activate(std::function<void()> fn) {
    p_->onActivate = std::move(fn);
    return *this;
  }
  PrimitiveBuilder& focus(FocusNode* node, bool focusable, bool autofocus = false) {
    p_->focusNode = node;
    p_->focusable = focusable || node != nullptr;
    p_->autofocus = autofocus;
    return *this;
  }
  PrimitiveBuilder& edits(const char* propName) {
    p_->editedProp = propName;
    return *this;
  }
  PrimitiveBuilder& textField() {
    p_->textField = true;
    return *this;
  }
  PrimitiveBuilder& track() {
    p_->track = true;
    return *this;
  }
  Primitive& primitive() { return *p_; }
  WidgetPtr build() { return std::move(p_); }
  operator WidgetPtr() { return build(); }

 private:
  explicit PrimitiveBuilder(std::shared_ptr<Primitive> p) : p_(std::move(p)) {}
  std::shared_ptr<Primitive> p_;
};

class PrimitiveElement : public Element {
 public:
  ~PrimitiveElement() override;

  render::NodeId id() const { return id_; }
  const Primitive& primitive() const { return static_cast<const Primitive&>(widget()); }
  // The props as of the last build, with the element's own ("events", "focused", "track").
  const render::Props& props() const { return props_; }
  FocusNode* attachedFocusNode() const override { return focusNode_; }

  // Runs the handler of the event's kind; false when there is none or the node is disabled.
  virtual bool handleEvent(const InputEvent& event);
  bool activate();
  // The renderer reported a new rectangle for this node, or that it left the layout.
  virtual void layoutChanged() {}

  // For the build owner.
  render::Props& sentProps() { return sent_; }
  void childIds(std::vector<render::NodeId>& ids, std::vector<std::string>& slots) const;
  std::vector<render::NodeId>& sentChildren() { return sentChildren_; }
  std::vector<std::string>& sentSlots() { return sentSlots_; }

 protected:
  void mount(Element* parent, WidgetPtr widget) override;
  void update(WidgetPtr widget) override;
  void unmount() override;
  void performRebuild() override;
  void forEachChild(const std::function<void(Element&)>& fn) override;
  void appendRenderIds(std::vector<render::NodeId>& ids) const override;
  std::unique_ptr<Element> forgetChild(Element& child) override;

  // Brings the child elements in line with the widget; lazy lists override it.
  virtual void updateChildren(bool widgetChanged);
  // Extra props of the element itself, added after the widget's.
  virtual void addOwnProps(render::Props& props) const { (void)props; }
  void refreshProps();

  std::vector<std::unique_ptr<Element>> children_;
  std::vector<const char*> slots_;

 private:
  void attachFocus();
  void detachFocus();

  render::NodeId id_ = 0;
  render::Props props_;
  render::Props sent_;
  std::vector<render::NodeId> sentChildren_;
  std::vector<std::string> sentSlots_;
  FocusNode* focusNode_ = nullptr;
  std::unique_ptr<FocusNode> ownFocusNode_;
  std::uint64_t focusListener_ = 0;
  // The focus it holds came from its autofocus: a page opens where it is, at its top, not
  // scrolled to the widget that takes its first focus.
  bool autofocused_ = false;
};

}  // namespace ui
