#pragma once

// Measurements are kept by each node until it or a node below it changes (RNode's
// invalidateLayout); a new pass throws all of them away, for changes that reach every node
// (the theme, the text scale).

#include <cstdint>

namespace ui::gtk {

std::uint64_t layoutEpoch();
void startLayoutPass();

// Sizes computed afresh rather than taken from a node's memo, since the program started.
std::uint64_t measurementsMade();
void countMeasurement();

}  // namespace ui::gtk
