#pragma once

// A rough layout of a render tree, standing in for the renderer's in tests: rows and columns
// stack their children, list rows follow one another at their own heights as in the renderer,
// grids place their tiles as the core assumes, dialogs sit in the middle and sheets at the
// bottom. Sizes come from props and fixed heights per kind: close enough that rows that
// overlap or leave gaps on screen do here too, but not a measure of text.

#include <map>

#include "ui/render/geometry.h"
#include "ui/render/mirror.h"

namespace ui {

std::map<render::NodeId, Rect> headlessLayout(const render::Mirror& tree, Size window);

}  // namespace ui
