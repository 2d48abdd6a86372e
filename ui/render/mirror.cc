/*
 * Keeps the render tree as a map from id to node and changes it only through apply(), whose steps
 * run in a fixed order because later ones rely on earlier ones. Lookups and walk() read the
 * result. Parent links are kept beside the nodes as hints, which parentOf() checks against the
 * parent's child list. An UpdateError leaves the steps already done in place.
 */
#include "ui/render/mirror.h"

#include <algorithm>
#include <string>

namespace ui::render {

namespace {
std::string idText(NodeId id) { return std::to_string(id); }
}  // namespace

void Mirror::apply(const Update& update) {
  // Ids only grow from one update to the next; within one, any order.
  NodeId before = highest_;
  for (const auto& node : update.created) {
    // With highest_ at 3, a new 4 passes, while 2 fails even if that node is long removed.
    // Comparing with the value from before the update lets 2, 3, 1 arrive in that order; the
    // lookup catches an id listed twice.
    if (node.id == 0 || node.id <= before || nodes_.count(node.id)) {
      throw UpdateError("created node reuses id " + idText(node.id));
    }
    highest_ = std::max(highest_, node.id);
    // Children stay empty here, since they may name nodes that come later in the list.
    nodes_[node.id] = Node{node.id, node.kind, node.props, {}, {}};
  }
  for (const auto& change : update.changed) {
    auto it = nodes_.find(change.id);
    if (it == nodes_.end()) throw UpdateError("props of unknown node " + idText(change.id));
    for (const auto& prop : change.set) it->second.props.set(prop.name, prop.value);
    for (const auto& name : change.removed) it->second.props.erase(name);
  }
  auto setChildren = [&](NodeId id, const std::vector<NodeId>& children,
                         const std::vector<std::string>& slots) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) throw UpdateError("children of unknown node " + idText(id));
    for (NodeId child : children) {
      if (!nodes_.count(child)) throw UpdateError("unknown child " + idText(child));
      // The last parent to list a child wins. The former parent's list is not touched; the update
      // has to carry its new list as well.
      parents_[child] = id;
    }
    it->second.children = children;
    it->second.slots = slots;
  };
  for (const auto& node : update.created) setChildren(node.id, node.children, node.slots);
  for (const auto& change : update.reparented)
    setChildren(change.id, change.children, change.slots);
  // Comes after the moves, so that children can leave a parent before it goes. Erasing a node does
  // not take it out of its parent's child list.
  for (NodeId id : update.removed) {
    if (!nodes_.erase(id)) throw UpdateError("removed unknown node " + idText(id));
    parents_.erase(id);
  }
  if (update.root) root_ = *update.root;
  // Also catches an update that removes the current root without naming another; a root of 0 means
  // an empty tree and passes.
  if (root_ && !nodes_.count(root_)) throw UpdateError("root is not a node");
}

const Node* Mirror::find(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

const Node& Mirror::at(NodeId id) const {
  const Node* node = find(id);
  if (!node) throw UpdateError("no node " + idText(id));
  return *node;
}

NodeId Mirror::parentOf(NodeId id) const {
  auto it = parents_.find(id);
  if (it == parents_.end()) return 0;
  // A node keeps its last parent entry after it moved away; trust only a parent that lists it.
  const Node* parent = find(it->second);
  if (!parent) return 0;
  for (NodeId child : parent->children) {
    if (child == id) return it->second;
  }
  return 0;
}

std::vector<NodeId> Mirror::walk() const {
  std::vector<NodeId> order;
  if (!root_) return order;
  std::vector<NodeId> stack{root_};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    order.push_back(id);
    const Node& node = at(id);
    // Pushed in reverse so that the first child is popped first: for children {2, 3} the stack
    // takes 3, then 2, and 2 is visited next.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

bool Mirror::sameTree(const std::map<NodeId, Node>& nodes, NodeId root) const {
  if (root != root_) return false;
  for (NodeId id : walk()) {
    auto it = nodes.find(id);
    if (it == nodes.end() || !(it->second == at(id))) return false;
  }
  // Every reachable node has a match by now, so equal counts mean that `nodes` holds nothing
  // beyond them: 3 reachable against 4 given is a difference.
  std::size_t reachable = walk().size();
  return reachable == nodes.size();
}

}  // namespace ui::render
