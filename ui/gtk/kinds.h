#pragma once

// The node kinds the renderer knows, by family; each maker returns null for kinds that are
// not its own.

#include <memory>

#include "ui/gtk/rnode.h"

namespace ui::gtk {

std::unique_ptr<RNode> makeNode(Renderer& renderer, const render::Node& node);

std::unique_ptr<RNode> makeLayoutNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeTextNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeControlNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeScrollNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeGraphicsNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeRouteNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makePlatformNode(Renderer& renderer, const render::Node& node);
std::unique_ptr<RNode> makeDragNode(Renderer& renderer, const render::Node& node);

}  // namespace ui::gtk
