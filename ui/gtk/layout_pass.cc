#include "ui/gtk/layout_pass.h"

namespace ui::gtk {

namespace {
// GTK main thread only.
std::uint64_t epoch = 1;
std::uint64_t measurements = 0;
}  // namespace

std::uint64_t layoutEpoch() { return epoch; }

void startLayoutPass() { ++epoch; }

std::uint64_t measurementsMade() { return measurements; }

void countMeasurement() { ++measurements; }

}  // namespace ui::gtk
