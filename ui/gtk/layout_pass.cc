#include "ui/gtk/layout_pass.h"

namespace ui::gtk {

namespace {
std::uint64_t epoch = 1;  // GTK main thread only
}

std::uint64_t layoutEpoch() { return epoch; }

void startLayoutPass() { ++epoch; }

}  // namespace ui::gtk
