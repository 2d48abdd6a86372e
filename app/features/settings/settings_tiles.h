#pragma once

// The pieces every part of the settings screen is made of: section headers, switches that run
// their change as the screen's own work, rows that open a route, and the radio rows of its
// choice sheets.

#include <functional>
#include <string>

#include "app/l10n/app_localizations.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

using SettingsText = std::string (AppLocalizations::*)() const;
using SwitchChange = std::function<ui::Task<void>(ui::SafeContext, bool)>;

ui::WidgetPtr sectionHeader(SettingsText title);

ui::WidgetPtr settingSwitch(ui::BuildContext& context, std::string title, std::string subtitle,
                            std::string icon, bool value, std::string key, SwitchChange change);

// Pushes the route.
ui::WidgetPtr routeTile(std::string icon, SettingsText title, SettingsText subtitle,
                        std::string route);

// One row of a choice sheet; the selected one takes the keyboard focus.
ui::WidgetPtr radioRow(bool selected, std::string label, std::string description,
                       std::function<void()> choose, ui::Key key);
// The rows of a sheet, scrolling when they do not fit.
ui::WidgetPtr sheetColumn(ui::Widgets rows);

}  // namespace app
