#pragma once

// Keeps the dirty elements of a view and the render tree the renderer has, and turns the work
// of one frame into one render::Update.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/render/render_tree.h"

namespace ui {

class Element;
class PrimitiveElement;
class View;

class BuildOwner {
 public:
  explicit BuildOwner(View& view) : view_(view) {}

  View& view() const { return view_; }

  void scheduleBuildFor(Element* element);
  void forgetDirty(Element* element);
  // Rebuilds the dirty elements, parents before children, in time linear in their number.
  void buildScope();

  // Elements removed from the tree that hold a global key, kept until the end of the frame.
  void deactivate(std::unique_ptr<Element> element);
  std::unique_ptr<Element> takeInactive(Element* element);
  // Unmounts the removed elements that were not taken up again.
  void finalizeTree();

  // Render-tree bookkeeping for primitive elements.
  render::NodeId nodeCreated(PrimitiveElement* element);
  void nodeRemoved(render::NodeId id, PrimitiveElement* element);
  void propsChanged(PrimitiveElement* element);
  void childrenChanged(PrimitiveElement* element);
  PrimitiveElement* primitive(render::NodeId id) const;
  const std::unordered_map<render::NodeId, PrimitiveElement*>& primitives() const {
    return primitives_;
  }

  // What changed since the last call, with root `root`.
  render::Update takeUpdate(render::NodeId root);
  std::uint64_t frames() const { return frame_; }

  // True during buildScope: a setState then joins the current frame.
  bool building() const { return building_; }
  // The element whose build runs at this moment; null between builds.
  Element* buildTarget() const { return buildTarget_; }
  void setBuildTarget(Element* element) { buildTarget_ = element; }

 private:
  View& view_;
  // Dirty elements by depth; a forgotten one leaves a null behind. `cursor_` is the shallowest
  // depth that may hold work during a pass.
  std::vector<std::vector<Element*>> dirty_;
  std::size_t dirtyCount_ = 0;
  std::size_t cursor_ = 0;
  std::vector<std::unique_ptr<Element>> inactive_;
  bool building_ = false;
  Element* buildTarget_ = nullptr;

  render::NodeId nextId_ = 1;
  std::unordered_map<render::NodeId, PrimitiveElement*> primitives_;
  std::vector<render::NodeId> created_;
  render::NodeId sentUpTo_ = 0;  // ids above it were never sent
  // Queued once per frame each (the element's flags say so); removed ones are skipped.
  std::vector<render::NodeId> propsDirty_;
  std::vector<render::NodeId> childrenDirty_;
  std::vector<render::NodeId> removed_;
  render::NodeId sentRoot_ = 0;
  std::uint64_t frame_ = 0;
};

}  // namespace ui
