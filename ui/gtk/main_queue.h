#pragma once

// Work handed to the GTK main thread from any thread. It runs on the default main context in
// the order it was handed over, ahead of GTK's layout and painting.

#include <functional>

namespace ui::gtk {

void postToMain(std::function<void()> fn);

}  // namespace ui::gtk
