#pragma once

// A renderer's view of the render tree kept as plain nodes: applies Updates as the contract in
// render_tree.h says. The headless tester draws from it; a renderer may keep one beside its
// own widgets.

#include <map>
#include <stdexcept>
#include <vector>

#include "ui/render/render_tree.h"

namespace ui::render {

class UpdateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Mirror {
 public:
  // Throws UpdateError when the update does not fit the tree (unknown ids, reused ids).
  void apply(const Update& update);

  NodeId root() const { return root_; }
  const Node* find(NodeId id) const;
  const Node& at(NodeId id) const;
  NodeId parentOf(NodeId id) const;
  std::size_t size() const { return nodes_.size(); }

  // The nodes reachable from the root, each once, parents before children.
  std::vector<NodeId> walk() const;

  // Equal trees: the same nodes reachable from the roots, compared by id.
  bool sameTree(const std::map<NodeId, Node>& nodes, NodeId root) const;
  const std::map<NodeId, Node>& nodes() const { return nodes_; }

 private:
  std::map<NodeId, Node> nodes_;
  std::map<NodeId, NodeId> parents_;
  NodeId root_ = 0;
  NodeId highest_ = 0;
};

}  // namespace ui::render
