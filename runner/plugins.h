#pragma once

// The platform plug-ins the program registers on its view.

#include "ui/gtk/plugin_registry.h"

void registerPlugins(ui::gtk::PluginRegistry& registry);
