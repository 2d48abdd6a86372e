#pragma once

// Keyboard focus. A FocusNode belongs to whoever created it (a state, which disposes it) and
// is attached to the element of the widget that uses it; the focus tree follows the element
// tree. One node at a time has the primary focus; key events start there and bubble up.

#include <functional>
#include <string>
#include <vector>

#include "ui/render/geometry.h"
#include "ui/render/input.h"
#include "ui/widgets/change_notifier.h"

namespace ui {

class Element;
class FocusManager;
class FocusScopeNode;

enum class KeyResult { handled, ignored };

class FocusNode : public ChangeNotifier {
 public:
  explicit FocusNode(std::string debugLabel = {}) : debugLabel_(std::move(debugLabel)) {}
  ~FocusNode() override;

  const std::string& debugLabel() const { return debugLabel_; }
  bool attached() const { return element_ != nullptr; }
  Element* context() const { return element_; }

  bool hasPrimaryFocus() const;
  // This node or one below it has the primary focus.
  bool hasFocus() const;
  void requestFocus();
  // Gives the focus back to the enclosing scope.
  void unfocus();

  FocusNode* parentNode() const;
  FocusScopeNode* enclosingScope() const;
  virtual bool isScope() const { return false; }

  // Key handler; returning handled stops the event.
  std::function<KeyResult(FocusNode&, const KeyEvent&)> onKeyEvent;
  bool canRequestFocus = true;
  // Left out of Tab and arrow traversal, but focusable by request.
  bool skipTraversal = false;
  // False keeps the nodes below out of focus (pages covered by others).
  bool descendantsAreFocusable = true;
  // Arrow keys belong to a text field, not to directional traversal.
  bool isTextField = false;

 private:
  friend class FocusManager;
  friend class FocusScopeNode;
  void forgetInScopes();

  std::string debugLabel_;
  Element* element_ = nullptr;
  FocusManager* manager_ = nullptr;
  // The scopes remembering this node, nearest last. They are told when it goes, as the element
  // tree above it may already be cut (a subtree taken out for a global key) by then.
  std::vector<FocusScopeNode*> rememberedBy_;
};

// Groups nodes: Tab and arrow traversal stay inside the nearest scope, and the scope
// remembers which of its nodes had the focus last.
class FocusScopeNode : public FocusNode {
 public:
  using FocusNode::FocusNode;
  ~FocusScopeNode() override;
  bool isScope() const override { return true; }
  FocusNode* focusedChild() const { return focusedChild_; }
  // Focuses the remembered node, or the scope itself.
  void requestScopeFocus();

 private:
  friend class FocusManager;
  friend class FocusNode;
  // Null forgets.
  void remember(FocusNode* node);

  FocusNode* focusedChild_ = nullptr;
};

enum class TraversalDirection { up, down, left, right };

class FocusManager {
 public:
  explicit FocusManager(FocusScopeNode& rootScope) : rootScope_(rootScope) {}

  FocusNode* primaryFocus() const { return primary_; }
  FocusScopeNode& rootScope() const { return rootScope_; }

  void attach(FocusNode& node, Element& element);
  void detach(FocusNode& node);
  void setPrimary(FocusNode* node);

  // Key events: to the primary node, then its ancestors, until one handles it.
  bool dispatchKey(const KeyEvent& event);

  // The traversable nodes of a scope in tree order, nested scopes included.
  std::vector<FocusNode*> traversalOrder(const FocusScopeNode& scope) const;
  bool nextFocus();
  bool previousFocus();
  // The nearest node in that direction by rectangles; without rectangles, by tree order.
  bool focusInDirection(TraversalDirection direction);
  bool focusInDirectionFrom(FocusNode& from, TraversalDirection direction);

 private:
  bool moveBy(int step);
  FocusScopeNode& currentScope() const;
  // Where the focus goes when its node leaves: its scope, else the nearest scope that
  // remembered it and is still in the tree.
  static FocusScopeNode* fallbackScope(FocusNode& leaving);
  static FocusNode* nextInOrder(FocusNode& from, const std::vector<FocusNode*>& order,
                                TraversalDirection direction);
  static FocusNode* nearestInDirection(FocusNode& from, const Rect& current,
                                       const std::vector<FocusNode*>& order,
                                       TraversalDirection direction);

  FocusScopeNode& rootScope_;
  FocusNode* primary_ = nullptr;
};

}  // namespace ui
