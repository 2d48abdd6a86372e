#pragma once

// What the core learns about the window: size, scale, text scale, theme preference, locale.

#include <gtk/gtk.h>

#include "ui/render/report.h"

namespace ui::gtk {

report::Window windowMetrics(GtkWidget* view);

}  // namespace ui::gtk
