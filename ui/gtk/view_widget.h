#pragma once

// The embedded view: a GTK widget that runs the core on its own thread, shows the core's
// screens and forwards input to it. It emits "first-frame" once the core's first frame is in
// place, and stops the core when it is destroyed.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ui/channels/binary_messenger.h"
#include "ui/gtk/core_runner.h"
#include "ui/gtk/plugin_registry.h"

// Where the core and its arguments come from.
struct SkelvanProject {
  ui::gtk::CoreEntry entry = nullptr;
  std::vector<std::string> arguments;
};

G_BEGIN_DECLS
#define SKELVAN_TYPE_VIEW (skelvan_view_get_type())
G_DECLARE_FINAL_TYPE(SkelvanView, skelvan_view, SKELVAN, VIEW, GtkBin)
G_END_DECLS

// The core starts when the view is realised.
SkelvanView* skelvan_view_new(const SkelvanProject& project);
// The native end of the core's channels.
ui::BinaryMessenger& skelvan_view_get_messenger(SkelvanView* view);
ui::gtk::PluginRegistry& skelvan_view_get_plugin_registry(SkelvanView* view);
void skelvan_view_set_background_color(SkelvanView* view, const GdkRGBA* color);
