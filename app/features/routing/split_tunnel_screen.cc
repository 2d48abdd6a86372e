/*
 * Builds the split tunnelling page from one watched configuration. The switch stays under the
 * title, and the body is either an invitation to turn the feature on or the mode cards, the
 * application list and the button for the picker. Controls do not edit the configuration they were
 * built from: they start a task on the notifier of splitTunnelProvider, and the page is built
 * again when the watched value changes. The picker is the one control that first waits for an
 * answer before it writes.
 */
#include "app/features/routing/split_tunnel_screen.h"

#include <memory>

#include "app/features/providers/routing_providers.h"
#include "app/features/routing/app_icon.h"
#include "app/features/routing/app_picker_sheet.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Shared by the switch row while the feature is on and by the large picture of the page shown
// while it is off.
constexpr const char* kSplitIcon = "call_split";

// Failures of a change reach the loop's handler of uncaught errors.
template <class Change>
std::function<void()> changeSplit(ui::WidgetRef& ref, Change change) {
  // Read rather than watched, because a callback needs the notifier only to send it a change. The
  // subscription that rebuilds the page is made once, in Screen::build.
  auto split = ref.read(splitTunnelProvider.notifier());
  // The closure holds its own copies of the notifier handle and the change, and does not keep ref,
  // which is borrowed for the build. A button callback returns nothing, so the task is started
  // here instead of being awaited.
  return [split, change] { ui::spawn(change(*split)); };
}

// The row is shown in both states. While the feature is off it says so without a count, even if
// applications are still stored, because the list has no effect then.
ui::WidgetPtr enableToggle(ui::BuildContext& context, ui::WidgetRef& ref,
                           const SplitTunnelConfig& config) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  const auto& scheme = theme.colorScheme;
  // changeSplit does not fit here: its callback takes no argument, while the switch passes the
  // state it is moving to.
  auto split = ref.read(splitTunnelProvider.notifier());
  auto status = config.enabled
                    ? ui::Text(t.miscSplitTunnelActiveApps(std::int64_t(config.packages.size())),
                               {.style = ui::TextStyle{.color = scheme.primary}})
                    : ui::Text(t.miscSplitTunnelDisabled());
  // The switch takes the first focus, so the page can be worked by keys as soon as it opens,
  // whichever body is below.
  return ui::Box(
      {.child = ui::Row(ui::FlexArgs{
           .children =
               {ui::Icon({.name = config.enabled ? kSplitIcon : "block",
                          .color = config.enabled ? std::optional(scheme.primary) : std::nullopt}),
                ui::Gap(12),
                ui::Expanded(ui::Column(ui::FlexArgs{
                    .children = {ui::Text(t.miscSplitTunnelTitle(),
                                          {.style = ui::TextStyle{.fontWeight =
                                                                      ui::FontWeight::semiBold}}),
                                 status},
                    .crossAxisAlignment = ui::CrossAxisAlignment::start,
                    .mainAxisSize = ui::MainAxisSize::min})),
                ui::Switch({.value = config.enabled,
                            .onChanged = [split](bool on) { ui::spawn(split->setEnabled(on)); },
                            .autofocus = true,
                            .key = ui::Key("split-switch")})}}),
       .color = config.enabled ? scheme.primary.withOpacity(0.12) : scheme.surfaceContainer,
       .radius = 12,
       .padding = {12, 8, 12, 8},
       .margin = {16, 0, 16, 8}});
}

// Fills the body while the feature is off. The mode and the applications are not shown, but they
// stay stored and return when the feature is enabled.
ui::WidgetPtr disabledState(ui::BuildContext& context, ui::WidgetRef& ref) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  // Sends the flag alone. A stored configuration of include with three applications therefore
  // comes back as it was, only switched on.
  auto enable = changeSplit(ref, [](SplitTunnelNotifier& s) { return s.setEnabled(true); });
  return ui::Center(ui::Padding(
      {24, 24, 24, 24},
      ui::Column(ui::FlexArgs{
          .children =
              {ui::Box({.child = ui::Center(ui::Icon(
                            {.name = kSplitIcon,
                             .size = 44.0,
                             .color = theme.colorScheme.onSurfaceVariant.withOpacity(0.6)})),
                        .color = theme.colorScheme.surfaceContainerHigh,
                        .circle = true,
                        .width = 96.0,
                        .height = 96.0}),
               ui::Text(t.miscSplitTunnelOffTitle(),
                        {.style = ui::TextStyle{.fontSize = 20.0,
                                                .fontWeight = ui::FontWeight::semiBold}}),
               ui::Text(t.miscSplitTunnelOffDesc(), {.textAlign = ui::TextAlign::center}),
               ui::FilledButton({.onPressed = enable,
                                 .child = ui::Text(t.miscEnable()),
                                 .icon = ui::Icon({.name = "power_settings_new"}),
                                 .key = ui::Key("split-enable")}),
               ui::Text(t.miscSplitTunnelSimpleNote(),
                        {.style = theme.textTheme.bodySmall, .textAlign = ui::TextAlign::center})},
          .mainAxisAlignment = ui::MainAxisAlignment::center,
          .mainAxisSize = ui::MainAxisSize::min,
          .spacing = 16})));
}

// Draws one of the two mode cards. The card compares its own mode with the current one, so the
// highlight follows the configuration and needs no state here.
ui::WidgetPtr modeCard(ui::BuildContext& context, ui::WidgetRef& ref, SplitTunnelMode mode,
                       SplitTunnelMode current, const char* icon, std::string title,
                       std::string description) {
  const auto& scheme = ui::Theme::of(context).colorScheme;
  const bool selected = mode == current;
  // Without a value the icon and the title keep their default colour. The same test also decides
  // the tint, the border colour and a border of 2 instead of 1.
  auto accent = selected ? std::optional(scheme.primary) : std::nullopt;
  // The mode is captured by value, because the tap comes long after this call has returned. A tap
  // on the card that is already selected is passed on as well, with the same mode.
  auto choose = changeSplit(ref, [mode](SplitTunnelNotifier& s) { return s.setMode(mode); });
  return ui::GestureDetector(
      {.child = ui::Box(
           {.child = ui::Column(ui::FlexArgs{
                .children =
                    {ui::Row({ui::Icon({.name = icon, .size = 20.0, .color = accent}), ui::Gap(8),
                              ui::Expanded(ui::Text(
                                  std::move(title),
                                  {.style = ui::TextStyle{.fontWeight = ui::FontWeight::semiBold,
                                                          .color = accent}}))}),
                     ui::Gap(6), ui::Text(std::move(description))},
                .crossAxisAlignment = ui::CrossAxisAlignment::start}),
            .color = selected ? std::optional(scheme.primary.withOpacity(0.08)) : std::nullopt,
            .radius = 12,
            .borderWidth = selected ? 2.0 : 1.0,
            .borderColor = selected ? scheme.primary : scheme.outlineVariant,
            .padding = {12, 12, 12, 12}}),
       .onTap = choose,
       .key = ui::Key(mode == SplitTunnelMode::exclude ? "mode-exclude" : "mode-include")});
}

// Rows are built on demand, after this function has returned. The closures below therefore copy
// the package list and the error colour instead of referring to the configuration and the theme.
ui::WidgetPtr selectedApps(ui::BuildContext& context, ui::WidgetRef& ref,
                           const std::vector<std::string>& packages) {
  const auto& scheme = ui::Theme::of(context).colorScheme;
  auto split = ref.read(splitTunnelProvider.notifier());
  // Rows are keyed by package, not by position. When org.a is removed from org.a, org.b, the
  // second row moves from index 1 to 0 and is still recognised as the same row.
  return ui::ListView(
      {.itemCount = int(packages.size()),
       .itemBuilder =
           [packages, split, error = scheme.error](ui::BuildContext&, int i) {
             // The index needs no check, since itemCount was taken from the same list that was
             // copied here. The reference is good for this call only, so the button's callback
             // copies the id.
             const std::string& id = packages[std::size_t(i)];
             // The button removes by id and not by index, so a press still hits the named
             // application if the list has changed since the row was built.
             return ui::ListTile(
                 {.leading = AppIcon(id),
                  .title = ui::Text(id, {.maxLines = 1, .ellipsis = true}),
                  .trailing = ui::IconButton(
                      {.onPressed = [split, id] { ui::spawn(split->removePackage(id)); },
                       .icon = ui::Icon({.name = "remove_circle_outline", .color = error}),
                       .key = ui::Key("remove:" + id)})});
           },
       .itemKey = [packages](int i) { return ui::Key::of(packages[std::size_t(i)]); }});
}

// The hint depends on the mode because choosing an application has opposite effects: with exclude
// it bypasses the VPN, with include it goes through it.
ui::WidgetPtr emptyApps(ui::BuildContext& context, SplitTunnelMode mode) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& scheme = ui::Theme::of(context).colorScheme;
  return ui::Center(ui::Column(ui::FlexArgs{
      .children = {ui::Icon({.name = "apps",
                             .size = 56.0,
                             .color = scheme.onSurfaceVariant.withOpacity(0.5)}),
                   ui::Text(t.miscEmptyListTitle()),
                   ui::Text(mode == SplitTunnelMode::exclude ? t.miscEmptyExcludeHint()
                                                             : t.miscEmptyIncludeHint(),
                            {.textAlign = ui::TextAlign::center})},
      .mainAxisAlignment = ui::MainAxisAlignment::center,
      .spacing = 8}));
}

// The application list, or the text for an empty one, takes whatever height the cards, the header
// and the bottom button leave. A long list thus scrolls without pushing the button off the page.
ui::WidgetPtr enabledBody(ui::BuildContext& context, ui::WidgetRef& ref,
                          const SplitTunnelConfig& config) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  ui::Widgets header{
      ui::Expanded(ui::Text(t.miscAppsCount(std::int64_t(config.packages.size())),
                            {.style = ui::TextStyle{.fontWeight = ui::FontWeight::semiBold}}))};
  // The button to clear is added only when there is something to clear, so an empty list shows the
  // count alone.
  if (!config.packages.empty()) {
    header.push_back(ui::TextButton(
        {.onPressed = changeSplit(ref, [](SplitTunnelNotifier& s) { return s.clear(); }),
         .child = ui::Text(t.miscClear()),
         .icon = ui::Icon({.name = "clear_all"}),
         .key = ui::Key("split-clear")}));
  }
  // The callback waits for the user, and the page may be gone by then, so it works through the
  // SafeContext it is given and not through the context of this build. The initial list is a copy
  // for the same reason.
  auto pick =
      ui::asyncCallback(context, [initial = config.packages](ui::SafeContext c) -> ui::Task<void> {
        // The sheet starts from the current ids and gives back a complete list through close.
        auto sheet = c.showModalBottomSheet<AppIds>(
            [initial](ui::BuildContext&, const ui::Close<AppIds>& close) {
              return AppPickerSheet(initial, close);
            },
            {.showDragHandle = true,
             .scrollControlled = true,
             .draggable = std::array<double, 3>{0.5, 0.85, 0.95}});
        auto chosen = co_await std::move(sheet);
        // A dismissed sheet gives no value and changes nothing. An empty list is a value and is
        // stored, which is how deselecting everything takes effect.
        if (!chosen) co_return;
        // The whole list is replaced, not merged, so the sheet has to return the ids that were
        // kept as well as the new ones. The notifier is looked up only now, after the wait.
        co_await c.read(splitTunnelProvider.notifier())->setPackages(std::move(*chosen));
      });
  // IntrinsicHeight gives the row of cards the height of the taller one. Stretching then makes
  // both equally tall even when one description wraps over more lines.
  return ui::Padding(
      {16, 8, 16, 16},
      ui::Column(ui::FlexArgs{
          .children = {ui::IntrinsicHeight(ui::Row(ui::FlexArgs{
                           .children = {ui::Expanded(modeCard(
                                            context, ref, SplitTunnelMode::exclude, config.mode,
                                            "remove_circle_outline", t.miscModeExcludeTitle(),
                                            t.miscModeExcludeDesc())),
                                        ui::Gap(12),
                                        ui::Expanded(modeCard(
                                            context, ref, SplitTunnelMode::include, config.mode,
                                            "add_circle_outline", t.miscModeIncludeTitle(),
                                            t.miscModeIncludeDesc()))},
                           .crossAxisAlignment = ui::CrossAxisAlignment::stretch})),
                       ui::Divider(), ui::Row(std::move(header)),
                       ui::Expanded(config.packages.empty()
                                        ? emptyApps(context, config.mode)
                                        : selectedApps(context, ref, config.packages)),
                       ui::SizedBox(ui::infinity, std::nullopt,
                                    ui::FilledButton({.onPressed = pick,
                                                      .child = ui::Text(t.miscSelectApps()),
                                                      .icon = ui::Icon({.name = "add"}),
                                                      .key = ui::Key("split-select-apps")}))},
          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
          .spacing = 8}));
}

class Screen : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    // This is the subscription that rebuilds the page. The switch and the body both get this one
    // value, so they cannot disagree within a build. It is a reference, and anything that outlives
    // the build has to copy from it.
    const SplitTunnelConfig& config = ref.watch(splitTunnelProvider);
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(t.miscSplitTunnelTitle()),
              .bottom = ui::SizedBox(std::nullopt, 64.0, enableToggle(context, ref, config))}),
         .body = config.enabled ? enabledBody(context, ref, config) : disabledState(context, ref)});
  }
};

}  // namespace

// The class stays private to this file, and callers see only a widget.
ui::WidgetPtr SplitTunnelScreen() { return std::make_shared<Screen>(); }

}  // namespace app
