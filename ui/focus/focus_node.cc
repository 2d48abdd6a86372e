/*
 * Tracks the one node that holds the keyboard focus and moves it on request, in traversal order,
 * by direction, or to a scope when the focused node goes away. Nodes have no links to their
 * parents; these are found by walking up the elements. Requests and moves end in setPrimary, which
 * updates the scopes' memory and then tells the listeners, while detach reassigns the focus
 * directly and notifies nobody. A scope's focusedChild_ and the child's rememberedBy_ mirror each
 * other and have to change together.
 */
#include "ui/focus/focus_node.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "ui/widgets/element.h"

namespace ui {

namespace {

bool isAncestorOrSelf(const Element* ancestor, const Element* e) {
  for (; e; e = e->parent()) {
    if (e == ancestor) return true;
  }
  return false;
}

}  // namespace

// Detaching first moves the focus elsewhere, so the manager does not keep a pointer to a dead
// node. The second step covers a node without a manager.
FocusNode::~FocusNode() {
  if (manager_) manager_->detach(*this);
  forgetInScopes();
}

void FocusNode::forgetInScopes() {
  // The list is taken out as a whole first, so the scopes' pointers can be cleared directly,
  // without remember searching the list for each.
  for (FocusScopeNode* scope : std::exchange(rememberedBy_, {})) scope->focusedChild_ = nullptr;
}

bool FocusNode::hasPrimaryFocus() const { return manager_ && manager_->primaryFocus() == this; }

// True for the focused node and also for the nodes whose element lies above it.
bool FocusNode::hasFocus() const {
  if (!manager_ || !element_) return false;
  FocusNode* primary = manager_->primaryFocus();
  return primary && primary->element_ && isAncestorOrSelf(element_, primary->element_);
}

void FocusNode::requestFocus() {
  if (manager_ && canRequestFocus) manager_->setPrimary(this);
}

void FocusNode::unfocus() {
  if (!hasFocus()) return;
  FocusScopeNode* scope = isScope() ? static_cast<FocusScopeNode*>(this) : enclosingScope();
  if (scope && scope != this) {
    // setPrimary does not make a scope remember itself, so without this the scope would still
    // point at the old child, and requestScopeFocus would give the focus straight back.
    scope->remember(nullptr);
    manager_->setPrimary(scope);
  } else {
    // A scope giving up its own focus, or a node outside any scope, leaves nothing focused.
    manager_->setPrimary(nullptr);
  }
}

// Elements without a focus node are skipped, so the parent may be many elements up.
FocusNode* FocusNode::parentNode() const {
  if (!element_) return nullptr;
  for (Element* e = element_->parent(); e; e = e->parent()) {
    if (FocusNode* node = e->attachedFocusNode()) return node;
  }
  return nullptr;
}

FocusScopeNode* FocusNode::enclosingScope() const {
  for (FocusNode* node = parentNode(); node; node = node->parentNode()) {
    if (node->isScope()) return static_cast<FocusScopeNode*>(node);
  }
  return nullptr;
}

// Takes this scope out of its child's rememberedBy_, which would otherwise keep a dangling
// pointer.
FocusScopeNode::~FocusScopeNode() { remember(nullptr); }

// Remembering the same node again still moves this scope to the back of the node's list.
// fallbackScope relies on that order.
void FocusScopeNode::remember(FocusNode* node) {
  if (focusedChild_) std::erase(focusedChild_->rememberedBy_, this);
  focusedChild_ = node;
  if (node) node->rememberedBy_.push_back(this);
}

void FocusScopeNode::requestScopeFocus() {
  if (focusedChild_ && focusedChild_->attached() && focusedChild_->canRequestFocus) {
    focusedChild_->requestFocus();
  } else {
    requestFocus();
  }
}

void FocusManager::attach(FocusNode& node, Element& element) {
  node.element_ = &element;
  node.manager_ = this;
}

void FocusManager::detach(FocusNode& node) {
  if (primary_ == &node) {
    // Has to come before the links are cleared below: the fallback is found through the node's
    // element and its rememberedBy_.
    primary_ = fallbackScope(node);
    // The scopes further out now remember where the focus went instead.
    for (FocusScopeNode* scope : std::vector(node.rememberedBy_)) {
      // remember edits the node's list, hence the loop over a copy. If an outer and an inner scope
      // remember the node and the inner one gets the focus, the outer now remembers the inner; the
      // inner itself is cleared by forgetInScopes.
      if (primary_ && scope != primary_) scope->remember(primary_);
    }
  }
  node.forgetInScopes();
  node.element_ = nullptr;
  node.manager_ = nullptr;
}

// Prefers the nearest scope up the element tree. If that gives no attached scope, the list of
// remembering scopes is read from the back, where setPrimary put the innermost. Null when neither
// finds one.
FocusScopeNode* FocusManager::fallbackScope(FocusNode& leaving) {
  FocusScopeNode* scope = leaving.enclosingScope();
  if (scope && scope->attached()) return scope;
  auto& remembering = leaving.rememberedBy_;
  auto it = std::find_if(remembering.rbegin(), remembering.rend(),
                         [](FocusScopeNode* s) { return s->attached(); });
  return it == remembering.rend() ? nullptr : *it;
}

// Does not look at canRequestFocus; requestFocus checks that. Setting the current node again does
// nothing and notifies nobody.
void FocusManager::setPrimary(FocusNode* node) {
  if (node == primary_) return;
  if (node && !node->attached()) return;
  auto chain = [](FocusNode* n) {
    std::vector<FocusNode*> nodes;
    for (; n; n = n->parentNode()) nodes.push_back(n);
    return nodes;
  };
  // The old chain has to be taken before primary_ changes. Listeners run only after the new node
  // and the scopes' memory are in place.
  std::vector<FocusNode*> before = chain(primary_);
  primary_ = node;
  std::vector<FocusNode*> after = chain(node);
  // Outermost first, so the nearest scope ends up last among those remembering the node.
  for (auto it = after.rbegin(); it != after.rend(); ++it) {
    if ((*it)->isScope() && *it != node) static_cast<FocusScopeNode*>(*it)->remember(node);
  }
  std::set<FocusNode*> beforeSet(before.begin(), before.end());
  std::set<FocusNode*> afterSet(after.begin(), after.end());
  // Listeners of every node whose focus state changed.
  for (FocusNode* n : before) {
    // The old primary is told even if it stays in the chain. When focus moves from a node to its
    // descendant, the node still has focus but is no longer primary. No node is notified twice, as
    // old and new primary differ here.
    if (!afterSet.count(n) || n == before.front()) n->notifyListeners();
  }
  for (FocusNode* n : after) {
    if (!beforeSet.count(n) || n == node) n->notifyListeners();
  }
}

// The key goes from the focused node outwards until a handler reports it handled; nodes without a
// handler let it pass.
bool FocusManager::dispatchKey(const KeyEvent& event) {
  for (FocusNode* node = primary_; node; node = node->parentNode()) {
    if (node->onKeyEvent && node->onKeyEvent(*node, event) == KeyResult::handled) return true;
  }
  return false;
}

// Depth first, a node before its descendants. A nested scope is not listed itself, but the nodes
// inside it are.
std::vector<FocusNode*> FocusManager::traversalOrder(const FocusScopeNode& scope) const {
  std::vector<FocusNode*> order;
  if (!scope.element_) return order;
  std::function<void(Element&)> visit = [&](Element& e) {
    FocusNode* node = e.attachedFocusNode();
    if (node && node != &scope) {
      if (node->canRequestFocus && !node->skipTraversal && !node->isScope()) order.push_back(node);
      // The node itself may already be in the order; only what lies below it is left out.
      if (!node->descendantsAreFocusable) return;
    }
    e.visitChildren(visit);
  };
  if (scope.descendantsAreFocusable) scope.element_->visitChildren(visit);
  return order;
}

FocusScopeNode& FocusManager::currentScope() const {
  if (!primary_) return rootScope_;
  if (primary_->isScope()) return *static_cast<FocusScopeNode*>(primary_);
  FocusScopeNode* scope = primary_->enclosingScope();
  return scope ? *scope : rootScope_;
}

bool FocusManager::moveBy(int step) {
  auto order = traversalOrder(currentScope());
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), primary_);
  std::ptrdiff_t index;
  if (it == order.end()) {
    // The focus is on none of the listed nodes, for instance on the scope itself: start at the
    // first going forward, at the last going back.
    index = step > 0 ? 0 : std::ptrdiff_t(order.size()) - 1;
  } else {
    // Wraps at both ends. Adding the size keeps the dividend from going negative: of 4 nodes, one
    // step back from index 0 gives (0 - 1 + 4) % 4 = 3.
    index =
        (it - order.begin() + step + std::ptrdiff_t(order.size())) % std::ptrdiff_t(order.size());
  }
  order[index]->requestFocus();
  return true;
}

bool FocusManager::nextFocus() { return moveBy(1); }
bool FocusManager::previousFocus() { return moveBy(-1); }

bool FocusManager::focusInDirection(TraversalDirection direction) {
  // There is no single node to measure from, so any direction goes to the first one in order.
  if (!primary_ || primary_->isScope()) {
    auto order = traversalOrder(currentScope());
    if (order.empty()) return false;
    order.front()->requestFocus();
    return true;
  }
  return focusInDirectionFrom(*primary_, direction);
}

bool FocusManager::focusInDirectionFrom(FocusNode& from, TraversalDirection direction) {
  FocusScopeNode* scope =
      from.isScope() ? static_cast<FocusScopeNode*>(&from) : from.enclosingScope();
  auto order = traversalOrder(scope ? *scope : rootScope_);
  std::optional<Rect> current = from.element_ ? from.element_->rect() : std::nullopt;
  // Without a rectangle for the start, geometry is no use and the traversal order decides.
  FocusNode* best = current ? nearestInDirection(from, *current, order, direction)
                            : nextInOrder(from, order, direction);
  // A lazy list goes on to its next row, built or not, before focus leaves it.
  if (from.element_) {
    for (Element* e = from.element_->parent(); e; e = e->parent()) {
      // Each ancestor is shown the choice so far; the innermost that names a node overrides it.
      if (FocusNode* preferred = e->directionalFocus(*from.element_, direction, best)) {
        best = preferred;
        break;
      }
    }
  }
  if (!best) return false;
  best->requestFocus();
  return true;
}

// Down and right go forward, up and left back. Unlike moveBy it stops at the ends, so the caller
// can report that nothing lies that way.
FocusNode* FocusManager::nextInOrder(FocusNode& from, const std::vector<FocusNode*>& order,
                                     TraversalDirection direction) {
  bool forward = direction == TraversalDirection::down || direction == TraversalDirection::right;
  auto it = std::find(order.begin(), order.end(), &from);
  if (it == order.end()) return nullptr;
  if (forward && it + 1 != order.end()) return *(it + 1);
  if (!forward && it != order.begin()) return *(it - 1);
  return nullptr;
}

FocusNode* FocusManager::nearestInDirection(FocusNode& from, const Rect& cur,
                                            const std::vector<FocusNode*>& order,
                                            TraversalDirection direction) {
  bool vertical = direction == TraversalDirection::up || direction == TraversalDirection::down;
  FocusNode* best = nullptr;
  bool bestInBand = false;
  double bestDistance = std::numeric_limits<double>::max();
  for (FocusNode* node : order) {
    if (node == &from || !node->element_) continue;
    auto r = node->element_->rect();
    if (!r) continue;
    bool ahead = false;
    switch (direction) {
      case TraversalDirection::down:
        // The half unit of slack admits neighbours that overlap slightly through rounding: with a
        // bottom edge at 40, a node starting at 39.6 still counts as below.
        ahead = r->y >= cur.bottom() - 0.5;
        break;
      case TraversalDirection::up:
        ahead = r->bottom() <= cur.y + 0.5;
        break;
      case TraversalDirection::right:
        ahead = r->x >= cur.right() - 0.5;
        break;
      case TraversalDirection::left:
        ahead = r->right() <= cur.x + 0.5;
        break;
    }
    if (!ahead) continue;
    // In band means overlapping the start across the direction of travel, such as sharing part of
    // its column when moving down.
    bool inBand = vertical ? (r->x < cur.right() && r->right() > cur.x)
                           : (r->y < cur.bottom() && r->bottom() > cur.y);
    double distance;
    if (inBand) {
      distance = vertical ? std::abs(r->center().y - cur.center().y)
                          : std::abs(r->center().x - cur.center().x);
    } else {
      distance = std::hypot(r->center().x - cur.center().x, r->center().y - cur.center().y);
    }
    // A node in band beats one outside it at any distance: moving down, one 180 below in the same
    // column wins over one 50 away diagonally. Distance between centres decides within the same
    // group, and a tie keeps the earlier node in traversal order.
    if ((inBand && !bestInBand) || (inBand == bestInBand && distance < bestDistance)) {
      best = node;
      bestInBand = inBand;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace ui
