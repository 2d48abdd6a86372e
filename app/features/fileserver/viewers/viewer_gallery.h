#pragma once

// What the local file viewer and the remote media viewer share: a black full-screen gallery
// with a bar of title, position and actions, a pager of one page per file with arrows at its
// edges, and the keys and the position arithmetic that go with them.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/focus/focus_node.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/widget.h"

namespace app {

// Within 0 to count − 1; 0 for an empty list.
int clampedIndex(int index, int count);

// The page a step leads to from `index`, or none when it leads nowhere.
std::optional<int> steppedIndex(int index, int delta, int count);

// The current page once the file at `index` is gone from a list now `count` long.
int indexAfterRemoval(int index, int count);

// Takes `item` out of the list shown at `index`, which then names the page to show; false
// when the item is no longer in the list.
template <class T>
bool takeOut(std::vector<T>& items, const T& item, int& index) {
  auto at = std::find(items.begin(), items.end(), item);
  if (at == items.end()) return false;
  if (at - items.begin() < index) --index;
  items.erase(at);
  index = indexAfterRemoval(index, int(items.size()));
  return true;
}

// Asks whether to delete the file of that name; on yes runs `remove` to its end, even when
// the viewer goes meanwhile, and answers whether the file is gone.
ui::Task<bool> confirmedDeletion(ui::SafeContext c, std::string name,
                                 std::function<ui::Task<bool>()> remove);

// The last part of a path, one trailing "/" left out.
std::string displayName(std::string path);

struct GalleryBarArgs {
  std::string title;
  int index = 0;
  int count = 0;
  std::vector<ui::WidgetPtr> actions;
};
ui::WidgetPtr GalleryBar(GalleryBarArgs args);

struct GalleryPagerArgs {
  int count = 0;
  int index = 0;
  ui::PageController* controller = nullptr;
  // Called for the current page only: the others load nothing until they are turned to.
  std::function<ui::WidgetPtr(int)> page;
  std::function<ui::Key(int)> pageKey;
  bool arrows = true;
  bool locked = false;
  std::function<void()> onTap;
  std::function<void(int delta)> onGo;
  std::function<void(int)> onSettled;
};
ui::WidgetPtr GalleryPager(GalleryPagerArgs args);

struct GalleryKeys {
  std::function<void(int delta)> go;
  std::function<void()> close;
  std::function<void()> remove;
};
// Left, Right, Escape, Delete and F8 on key-down; held-key repeats and other keys pass on.
ui::KeyResult galleryKey(const ui::KeyEvent& event, const GalleryKeys& keys);

}  // namespace app
