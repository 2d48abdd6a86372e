/*
 * Builds the parts around a domestic list: the text that sums it up, the button that shows this
 * text, and the frame and life of the sheet opened from it. The caller connects them, passing the
 * summary and a press handler to the button. Opening the sheet is a task that lasts until the
 * sheet is closed and the tunnel has been asked to reapply its settings.
 */
#include "app/features/routing/domestic_summary.h"

#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/routing_colors.h"
#include "ui/overlay/dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

std::string domesticSummary(const std::vector<std::string>& entries, const std::string& none) {
  // The empty list must be caught first: front() would be undefined for it, and size() - 1 would
  // wrap round to a huge number.
  if (entries.empty()) return none;
  if (entries.size() == 1) return entries.front();
  return entries.front() + " +" + std::to_string(entries.size() - 1);
}

ui::WidgetPtr DomesticSummaryButton(std::string title, std::string icon, std::string summary,
                                    std::function<void()> onPressed, ui::Key key) {
  // The theme is looked up when the button is built, from the context where it stands. The closure
  // owns its strings and handler because it outlives this call.
  return ui::builder(
      [title = std::move(title), icon = std::move(icon), summary = std::move(summary),
       onPressed = std::move(onPressed), key](ui::BuildContext& context) {
        ui::TextStyle titleStyle = ui::Theme::of(context).textTheme.labelLarge.merge(
            {.fontWeight = ui::FontWeight::bold, .color = kRussianBlue});
        return ui::ConstrainedBox(
            {.maxWidth = 360},
            ui::Column(
                {.children =
                     {ui::Text(title, {.style = titleStyle}), ui::SizedBox(std::nullopt, 8),
                      ui::OutlinedButton(
                          {.onPressed = onPressed,
                           .child = ui::Row(
                               {.children =
                                    {ui::Icon({.name = icon, .size = 18.0, .color = kRussianBlue}),
                                     ui::SizedBox(8),
                                     ui::Flexible(ui::Text(
                                         summary, {.style = ui::TextStyle{.color = kRussianBlue},
                                                   .maxLines = 1,
                                                   .ellipsis = true})),
                                     ui::Icon({.name = "arrow_drop_down",
                                               .size = 20.0,
                                               .color = kRussianBlue})},
                                .mainAxisSize = ui::MainAxisSize::min}),
                           .foreground = kRussianBlue,
                           .key = key})},
                 .crossAxisAlignment = ui::CrossAxisAlignment::start,
                 .mainAxisSize = ui::MainAxisSize::min}));
      });
}

ui::WidgetPtr DomesticSheetFrame(ui::BuildContext& context, ui::WidgetPtr child) {
  // The bottom inset, the height taken by the on-screen keyboard, becomes padding below the child.
  // In a window 800 high the child asks for 600.
  const auto& window = ui::MediaQuery::of(context);
  return ui::SafeArea(
      ui::Padding(ui::EdgeInsets{0, 0, 0, window.viewInsets.bottom},
                  ui::SizedBox(std::nullopt, window.size.height * 0.75, std::move(child))));
}

ui::Task<void> openDomesticSheet(ui::SafeContext context, ui::WidgetPtr sheet) {
  // The closure holds the sheet, so the same widget is returned however often the builder runs.
  // The full height fraction leaves the limit to the sheet's own frame.
  auto closed = context.showModalBottomSheet<bool>(
      [sheet](ui::BuildContext&, const ui::Close<bool>&) { return sheet; },
      {.maxHeightFraction = 1.0, .scrollControlled = true});
  // The result is dropped, as the tunnel is handled alike however the sheet was closed.
  co_await std::move(closed);
  co_await context.read(vpnControllerProvider)->reapplyIfActive();
}

}  // namespace app
