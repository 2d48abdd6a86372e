#pragma once

// A gesture detector whose pan starts only beside the drag sources inside it: a press on one
// of them is left to its drag. A list whose rows can be dragged out can so take a rubber band
// drawn from the space between and below the rows.
//
// Kind: "gesture" with the prop panBesideDrags.

#include "ui/widgets/structure.h"

namespace ui {

WidgetPtr GestureBesideDragSources(GestureArgs args);

}  // namespace ui
