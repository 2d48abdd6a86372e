#pragma once

// A rough layout of a render tree, standing in for the renderer's in tests: rows and columns
// stack their children, lists and grids place their items as the core assumes, dialogs sit in
// the middle and sheets at the bottom. Good enough for directional focus, viewports and hit
// rectangles; not a measure of real sizes.

#include <map>

#include "ui/render/geometry.h"
#include "ui/render/mirror.h"

namespace ui {

std::map<render::NodeId, Rect> headlessLayout(const render::Mirror& tree, Size window);

}  // namespace ui
