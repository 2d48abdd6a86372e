#pragma once

// The render tree: what the core hands to a renderer, and nothing else.
//
// The core keeps the widget and element trees; the renderer sees only primitives. Each
// primitive on screen is a Node with an id that stays the same for as long as the primitive
// lives (ids are never reused). Between two frames the core sends one Update holding only what
// changed. A renderer keeps a map from id to its own widget and applies an Update in this order:
//   1. `created`: make a widget for every node, with its kind and props.
//   2. `changed`: merge the props (`set` replaces or adds, `removed` deletes) into the node.
//   3. `created` again, then `reparented`: give each listed node its full child list, in
//      order; a child may have moved from another parent in the same update.
//   4. `removed`: drop every listed node; a removed node's whole subtree is listed too.
//   5. `root`: when set, the node that fills the window.
// Updates arrive in frame order and each assumes the one before it was applied.
//
// Props are a small ordered list of name and channel value (ui::Value), the same values that
// cross the channels, so an Update can be posted to another thread as is. Colours are ints
// 0xAARRGGBB; sizes and offsets are doubles in logical pixels; rectangles are lists
// [x, y, width, height]; a missing prop means the renderer's default. The props of each kind
// are listed where the kind is made (ui/widgets/*.h); these hold for every kind:
//   "events"  int   bit set of EventKind values the core wants for this node (see input.h);
//   "track"   bool  report this node's window rectangle (RendererReport::rects), on first
//                   layout and whenever it changes;
//   "enabled" bool  false greys the control out and stops its input;
//   "focused" bool  the node has the keyboard focus: the renderer grabs the focus for it and
//                   scrolls it into view (reported as the user's scroll);
//   "autofocused" bool with "focused": the focus is the node's autofocus, which scrolls
//                   nothing, so that a page opens at its top;
//   "tooltip" string shown after "tooltipWaitMs" (default 1000) of hovering.
// Children that fill named places carry their place in `slots` (same length as `children`),
// such as "title" or "actions" of a title bar; plain child lists leave `slots` empty.
//
// Editable state lives in the renderer while the user edits it: a text field's text, a
// scroll offset, a slider drag, a pager's page. The renderer reports each edit as an
// InputEvent; the core takes the reported value as already shown, so its next frame does not
// send it back. A value the core sets itself (a controller's text replaced by code) is sent
// and the renderer applies it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/channels/value.h"

namespace ui::render {

using NodeId = std::uint64_t;  // 0 is "no node"

struct Prop {
  std::string name;
  Value value;
  friend bool operator==(const Prop&, const Prop&) = default;
};

// In the order the primitive set them; names are unique.
class Props {
 public:
  Props() = default;
  Props(std::initializer_list<Prop> props) : items_(props) {}

  // Replaces the value of an existing name in place, else appends.
  void set(std::string_view name, Value value);
  const Value* find(std::string_view name) const;
  bool erase(std::string_view name);

  bool getBool(std::string_view name, bool fallback = false) const;
  std::int64_t getInt(std::string_view name, std::int64_t fallback = 0) const;
  double getDouble(std::string_view name, double fallback = 0) const;
  std::string getString(std::string_view name) const;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Equal when the same names hold the same values, whatever their order.
  friend bool operator==(const Props& a, const Props& b);

 private:
  std::vector<Prop> items_;
};

struct Node {
  NodeId id = 0;
  std::string kind;
  Props props;
  std::vector<NodeId> children;
  std::vector<std::string> slots;  // empty, or one place name per child
  friend bool operator==(const Node&, const Node&) = default;
};

struct PropsChange {
  NodeId id = 0;
  Props set;
  std::vector<std::string> removed;
};

struct ChildrenChange {
  NodeId id = 0;
  std::vector<NodeId> children;
  std::vector<std::string> slots;
};

struct Update {
  std::uint64_t frame = 0;
  std::vector<Node> created;  // children and slots included
  std::vector<PropsChange> changed;
  std::vector<ChildrenChange> reparented;
  std::vector<NodeId> removed;
  std::optional<NodeId> root;

  bool empty() const {
    return created.empty() && changed.empty() && reparented.empty() && removed.empty() && !root;
  }
  // Nodes created, changed, reparented or removed: the size of the update.
  std::size_t touched() const {
    return created.size() + changed.size() + reparented.size() + removed.size();
  }
};

// The props that differ from `before` to `after`, as a change of node `id`; nullopt when none.
std::optional<PropsChange> diffProps(NodeId id, const Props& before, const Props& after);

}  // namespace ui::render
