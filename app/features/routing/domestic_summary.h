#pragma once

// What the sections of domestic applications and sites share: the summary button that opens
// their sheet, the sheet's frame, and the one restart of a running tunnel when it closes.

#include <functional>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

// `none` for no entries, the entry for one, else the first, " +" and how many more.
std::string domesticSummary(const std::vector<std::string>& entries, const std::string& none);

ui::WidgetPtr DomesticSummaryButton(std::string title, std::string icon, std::string summary,
                                    std::function<void()> onPressed, ui::Key key = {});

// Three quarters of the window's height, above the on-screen keyboard, inside the safe area.
ui::WidgetPtr DomesticSheetFrame(ui::BuildContext& context, ui::WidgetPtr child);

// Shows the sheet; once it is closed, the tunnel takes every edit made in it at once.
ui::Task<void> openDomesticSheet(ui::SafeContext context, ui::WidgetPtr sheet);

}  // namespace app
