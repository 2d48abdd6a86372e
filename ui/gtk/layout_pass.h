#pragma once

// Measurements are kept for one layout pass; a new pass starts whenever the view is laid out
// again or the tree changes.

#include <cstdint>

namespace ui::gtk {

std::uint64_t layoutEpoch();
void startLayoutPass();

}  // namespace ui::gtk
