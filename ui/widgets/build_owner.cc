/*
 * Carries an element tree through a frame: it rebuilds what was marked dirty, unmounts what
 * dropped out and reports the difference to the renderer. Dirty elements wait in one bucket per
 * depth, which buildScope drains from the shallowest down. Primitive elements announce creation,
 * removal and changes as they happen, but only ids are queued; takeUpdate later looks the ids up
 * and compares each element with what was last sent. Outside a build pass, new work asks the loop
 * for a frame.
 */
#include "ui/widgets/build_owner.h"

#include <algorithm>
#include <utility>

#include "ui/loop/loop.h"
#include "ui/widgets/element.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace ui {

void BuildOwner::scheduleBuildFor(Element* element) {
  if (!element->inDirtyList_) {
    auto depth = std::size_t(element->depth());
    if (dirty_.size() <= depth) dirty_.resize(depth + 1);
    element->inDirtyList_ = true;
    // Depth and slot are stored so that forgetDirty finds the entry without a search, even if the
    // element's depth is different by then.
    element->dirtyDepth_ = int(depth);
    element->dirtySlot_ = dirty_[depth].size();
    dirty_[depth].push_back(element);
    ++dirtyCount_;
    // Pulls a running pass back up: with depth 5 being built, queueing an element of depth 2 sets
    // cursor_ to 2, and buildScope leaves depth 5 after the current rebuild.
    cursor_ = std::min(cursor_, depth);
  }
  if (!building_) view_.loop().requestFrame();
}

void BuildOwner::forgetDirty(Element* element) {
  if (!element->inDirtyList_) return;
  // Nulled and not erased, as erasing would shift the slots stored in the other elements of this
  // depth.
  dirty_[std::size_t(element->dirtyDepth_)][element->dirtySlot_] = nullptr;
  element->inDirtyList_ = false;
  --dirtyCount_;
}

void BuildOwner::buildScope() {
  building_ = true;
  // Elements made dirty during the pass join it; an element of a shallower depth than the one
  // being built sends the pass back up, so parents always build before their children.
  cursor_ = 0;
  while (dirtyCount_ > 0) {
    while (cursor_ < dirty_.size() && dirty_[cursor_].empty()) ++cursor_;
    if (cursor_ == dirty_.size()) break;
    std::size_t depth = cursor_;
    // Indexes afresh each round: a rebuild may append to this depth or resize dirty_, which would
    // invalidate iterators and references.
    for (std::size_t i = 0; i < dirty_[depth].size(); ++i) {
      Element* next = dirty_[depth][i];
      if (!next) continue;
      // Entry and flag are cleared before the rebuild, so the element can be queued again while it
      // runs and a second scan of this depth skips the old entry.
      dirty_[depth][i] = nullptr;
      next->inDirtyList_ = false;
      --dirtyCount_;
      next->rebuild();
      if (cursor_ < depth) break;
    }
    // After an early exit the level may still hold waiting elements, so it is kept and scanned
    // again later from slot 0.
    if (cursor_ == depth) dirty_[depth].clear();
  }
  // Forgotten elements leave nulls that dirtyCount_ does not count, so the loop can end with
  // levels that are not empty.
  for (auto& level : dirty_) level.clear();
  cursor_ = 0;
  building_ = false;
  finalizeTree();
}

void BuildOwner::deactivate(std::unique_ptr<Element> element) {
  inactive_.push_back(std::move(element));
  if (!building_) view_.loop().requestFrame();
}

// Hands ownership back to the caller, or returns null if the element is not waiting here.
std::unique_ptr<Element> BuildOwner::takeInactive(Element* element) {
  for (auto it = inactive_.begin(); it != inactive_.end(); ++it) {
    if (it->get() == element) {
      std::unique_ptr<Element> taken = std::move(*it);
      inactive_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

void BuildOwner::finalizeTree() {
  // Unmounting may run dispose code that removes more.
  while (!inactive_.empty()) {
    // Taken out of the vector before unmount, which may push more elements and reallocate it.
    std::unique_ptr<Element> element = std::move(inactive_.back());
    inactive_.pop_back();
    element->unmount();
  }
}

render::NodeId BuildOwner::nodeCreated(PrimitiveElement* element) {
  // Ids only grow and are not reused, so comparing with sentUpTo_ is enough to tell whether the
  // renderer has seen a node.
  render::NodeId id = nextId_++;
  primitives_[id] = element;
  created_.push_back(id);
  return id;
}

void BuildOwner::nodeRemoved(render::NodeId id, PrimitiveElement* element) {
  primitives_.erase(id);
  if (id <= sentUpTo_) removed_.push_back(id);  // else never sent: nothing to remove
}

void BuildOwner::propsChanged(PrimitiveElement* element) {
  if (std::exchange(element->propsQueued_, true)) return;
  propsDirty_.push_back(element->id());
}

void BuildOwner::childrenChanged(PrimitiveElement* element) {
  if (std::exchange(element->childrenQueued_, true)) return;
  childrenDirty_.push_back(element->id());
}

PrimitiveElement* BuildOwner::primitive(render::NodeId id) const {
  auto it = primitives_.find(id);
  return it == primitives_.end() ? nullptr : it->second;
}

render::Update BuildOwner::takeUpdate(render::NodeId root) {
  finalizeTree();
  render::Update update;
  update.frame = ++frame_;
  for (render::NodeId id : created_) {
    PrimitiveElement* element = primitive(id);
    // A node created and removed between two updates is no longer found here, so the renderer
    // never hears of it.
    if (!element) continue;
    render::Node node{
        element->id(), std::string(element->primitive().kind()), element->props(), {}, {}};
    element->childIds(node.children, node.slots);
    // These copies are the baseline that later calls compare against.
    element->sentProps() = node.props;
    element->sentChildren() = node.children;
    element->sentSlots() = node.slots;
    update.created.push_back(std::move(node));
  }
  for (render::NodeId id : propsDirty_) {
    PrimitiveElement* element = primitive(id);
    if (!element) continue;
    // Reset before the check below, or a node created in this frame would keep its flag and its
    // later changes would not be queued.
    element->propsQueued_ = false;
    if (id > sentUpTo_) continue;
    if (auto change = render::diffProps(element->id(), element->sentProps(), element->props())) {
      update.changed.push_back(std::move(*change));
      element->sentProps() = element->props();
    }
  }
  for (render::NodeId id : childrenDirty_) {
    PrimitiveElement* element = primitive(id);
    if (!element) continue;
    element->childrenQueued_ = false;
    if (id > sentUpTo_) continue;
    render::ChildrenChange change{element->id(), {}, {}};
    element->childIds(change.children, change.slots);
    // A list that ends up as it was last sent, say after a move and a move back, is left out.
    if (change.children != element->sentChildren() || change.slots != element->sentSlots()) {
      element->sentChildren() = change.children;
      element->sentSlots() = change.slots;
      update.reparented.push_back(std::move(change));
    }
  }
  update.removed = std::move(removed_);
  if (root != sentRoot_) {
    update.root = root;
    sentRoot_ = root;
  }
  created_.clear();
  // Must follow the loops above, which still need the old limit. After ids 1 to 7, nextId_ is 8
  // and the limit becomes 7.
  sentUpTo_ = nextId_ - 1;
  propsDirty_.clear();
  childrenDirty_.clear();
  // Its content is unspecified after the move above, so it is emptied explicitly.
  removed_.clear();
  // The renderer gets nodes in id order, which is creation order.
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(update.changed.begin(), update.changed.end(), byId);
  std::sort(update.reparented.begin(), update.reparented.end(), byId);
  return update;
}

}  // namespace ui
