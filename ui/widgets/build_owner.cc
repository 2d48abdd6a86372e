#include "ui/widgets/build_owner.h"

#include <algorithm>

#include "ui/loop/loop.h"
#include "ui/widgets/element.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace ui {

void BuildOwner::scheduleBuildFor(Element* element) {
  if (!element->inDirtyList_) {
    element->inDirtyList_ = true;
    dirty_.push_back(element);
  }
  if (!building_) view_.loop().requestFrame();
}

void BuildOwner::forgetDirty(Element* element) {
  std::erase(dirty_, element);
  element->inDirtyList_ = false;
}

void BuildOwner::buildScope() {
  building_ = true;
  // Elements made dirty during the pass join it; parents always build before children.
  while (!dirty_.empty()) {
    std::stable_sort(dirty_.begin(), dirty_.end(),
                     [](Element* a, Element* b) { return a->depth() < b->depth(); });
    Element* next = dirty_.front();
    dirty_.erase(dirty_.begin());
    next->inDirtyList_ = false;
    next->rebuild();
  }
  building_ = false;
  finalizeTree();
}

void BuildOwner::deactivate(std::unique_ptr<Element> element) {
  inactive_.push_back(std::move(element));
  if (!building_) view_.loop().requestFrame();
}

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
    std::unique_ptr<Element> element = std::move(inactive_.back());
    inactive_.pop_back();
    element->unmount();
  }
}

render::NodeId BuildOwner::nodeCreated(PrimitiveElement* element) {
  render::NodeId id = nextId_++;
  primitives_[id] = element;
  created_.push_back(element);
  return id;
}

void BuildOwner::nodeRemoved(render::NodeId id, PrimitiveElement* element) {
  primitives_.erase(id);
  propsDirty_.erase(element);
  childrenDirty_.erase(element);
  auto it = std::find(created_.begin(), created_.end(), element);
  if (it != created_.end()) {
    created_.erase(it);  // never sent: nothing to remove
  } else {
    removed_.push_back(id);
  }
}

void BuildOwner::propsChanged(PrimitiveElement* element) { propsDirty_.insert(element); }

void BuildOwner::childrenChanged(PrimitiveElement* element) { childrenDirty_.insert(element); }

PrimitiveElement* BuildOwner::primitive(render::NodeId id) const {
  auto it = primitives_.find(id);
  return it == primitives_.end() ? nullptr : it->second;
}

render::Update BuildOwner::takeUpdate(render::NodeId root) {
  finalizeTree();
  render::Update update;
  update.frame = ++frame_;
  std::set<PrimitiveElement*> created(created_.begin(), created_.end());
  for (PrimitiveElement* element : created_) {
    render::Node node{
        element->id(), std::string(element->primitive().kind()), element->props(), {}, {}};
    element->childIds(node.children, node.slots);
    element->sentProps() = node.props;
    element->sentChildren() = node.children;
    element->sentSlots() = node.slots;
    update.created.push_back(std::move(node));
  }
  for (PrimitiveElement* element : propsDirty_) {
    if (created.count(element)) continue;
    if (auto change = render::diffProps(element->id(), element->sentProps(), element->props())) {
      update.changed.push_back(std::move(*change));
      element->sentProps() = element->props();
    }
  }
  for (PrimitiveElement* element : childrenDirty_) {
    if (created.count(element)) continue;
    render::ChildrenChange change{element->id(), {}, {}};
    element->childIds(change.children, change.slots);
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
  propsDirty_.clear();
  childrenDirty_.clear();
  removed_.clear();
  // Sets iterate by address; the renderer gets nodes in id order, which is creation order.
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(update.changed.begin(), update.changed.end(), byId);
  std::sort(update.reparented.begin(), update.reparented.end(), byId);
  return update;
}

}  // namespace ui
