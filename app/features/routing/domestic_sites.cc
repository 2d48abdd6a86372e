/*
 * Lets the user keep a list of domestic domains, through a summary button and the sheet it opens.
 * The sheet watches the domain list and the switch for whole zones, and sends changes to their
 * notifiers; the rows and the summary then follow the watched values. A typed domain passes
 * through domesticDomainEntry before it is added, and refused text stays in the field. The entry
 * field and the search field are independent: one feeds additions, the other only narrows the rows
 * shown.
 */
#include "app/features/routing/domestic_sites.h"

#include <algorithm>

#include "app/core/storage/text_case.h"
#include "app/core/util/domain_name.h"
#include "app/core/util/text.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/routing/domestic_summary.h"
#include "app/features/routing/routing_colors.h"
#include "app/features/shell/app_shell.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/focus_node.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// The characters a domain's ASCII form may hold here.
bool asciiDomainChars(std::string_view name) {
  // Applied to the converted name, so letters outside ASCII have already been replaced by then. A
  // space, '/' or ':' fails, which keeps out a pasted address with a scheme or a path.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

class RuSitesSheet : public ui::ConsumerStatefulWidget {
 public:
  RuSitesSheet() : ui::ConsumerStatefulWidget(ui::Key("ru-sites-sheet")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RuSitesSheetState : public ui::ConsumerState<RuSitesSheet> {
 public:
  void initState() override {
    search_.onKeyEvent = arrowFocusNav;
    // The focus request waits until a frame has been built, because wide_ is handed to its switch
    // only in build.
    ui::addPostFrameCallback(*this, [this] { wide_.requestFocus(); });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    const std::vector<std::string>& all = ref().watch(ruDomainsProvider);
    std::vector<std::string> shown;
    for (const auto& domain : all) {
      // A plain search is enough: query_ is lower-case, and so are the domains this sheet adds. An
      // empty query matches every domain.
      if (domain.find(query_) != std::string::npos) shown.push_back(domain);
    }
    // Worked out anew in each build, which is why the entry field calls setState with nothing to
    // change: without it the button would not follow the typing. Text made only of spaces leaves
    // the button disabled.
    bool canAdd = !trimText(entry_.text()).empty();
    auto add = [this] { spawnAdd(); };

    ui::WidgetPtr list;
    if (shown.empty()) {
      // Tells an empty list apart from a search that hides all its entries.
      list = ui::Center(ui::Text(all.empty() ? t.routingListEmpty() : t.routingNothingFound()));
    } else {
      // The callbacks own copies of the filtered list, as they run after build has returned. The
      // domain serves as key, so the remaining rows keep their identity when one above them is
      // removed.
      list = ui::ListView(
          {.itemCount = int(shown.size()),
           .itemBuilder = [shown](ui::BuildContext& row,
                                  int i) { return domainRow(row, shown[std::size_t(i)]); },
           .itemKey = [shown](int i) { return ui::Key::of(shown[std::size_t(i)]); },
           .itemExtent = 48});
    }

    return DomesticSheetFrame(
        context,
        ui::Padding(
            ui::EdgeInsets::all(16),
            ui::Column(ui::FlexArgs{.children =
                     {ui::Text(t.routingRussianSites(),
                               {.style = ui::TextStyle{.fontSize = 16.0,
                                                       .fontWeight = ui::FontWeight::bold}}),
                      ui::SizedBox(std::nullopt, 8),
                      ui::Text(t.routingRuSitesDesc(), {.style = theme.textTheme.bodySmall}),
                      ui::SwitchListTile(
                          {.title = ui::Text(t.routingAllRuZones()),
                           .subtitle = ui::Text(t.routingAllRuZonesSubtitle()),
                           .value = ref().watch(ruWideDomainsProvider),
                           .onChanged =
                               [this](bool on) {
                                 // The new value is captured by copy, since the task may outlive
                                 // the callback that received it. The switch shows the provider's
                                 // value, not the tapped one, so it moves once the provider has
                                 // changed.
                                 ui::spawnFor(*this, [on](ui::SafeContext c) -> ui::Task<void> {
                                   co_await c.read(ruWideDomainsProvider.notifier())->set(on);
                                 });
                               },
                           .dense = true,
                           .focusNode = &wide_,
                           .key = ui::Key("ru-wide-domains")}),
                      ui::Row(ui::FlexArgs{.children =
                                   {ui::Expanded(ui::TextField(
                                        {.controller = &entry_,
                                         .dense = true,
                                         .hint = t.routingAddDomainHint(),
                                         .prefixIcon = ui::Icon({.name = "add"}),
                                         .onChanged = [this](const std::string&) { setState(); },
                                         .onSubmitted = [add](const std::string&) { add(); },
                                         .key =
                                             ui::Key("ru-domain-entry")})),
                                    ui::SizedBox(8),
                                    ui::FilledButton(
                                        {.onPressed = canAdd ? std::function<void()>(add) : nullptr,
                                         .child = ui::Text(t.routingAddDomainButton()),
                                         .key =
                                             ui::Key("ru-domain-add")})}}),
                      ui::SizedBox(std::nullopt, 8),
                      ui::TextField({.focusNode = &search_,
                                     .dense = true,
                                     .hint = t.routingSearch(),
                                     .onChanged =
                                         [this](const std::string& text) {
                                           // Lowered here to match the lower-case entries: typing
                                           // "RU" finds "example.ru".
                                           setState([&] { query_ = lowerCase(text); });
                                         },
                                     .key = ui::Key("ru-domain-search")}),
                      ui::Expanded(list)},
                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch})));
  }

 private:
  // Static because a row needs nothing from the sheet's state: texts, theme and the removal all
  // work from the row's own context.
  static ui::WidgetPtr domainRow(ui::BuildContext& context, const std::string& domain) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Holds the domain itself and not the row's index, which could point to another domain after
    // the list changes.
    auto remove = ui::asyncCallback(context, [domain](ui::SafeContext c) -> ui::Task<void> {
      co_await c.read(ruDomainsProvider.notifier())->removeDomain(domain);
    });
    return ui::ListTile(
        {.leading = ui::Icon({.name = "public", .size = 20.0}),
         .title = ui::Text(domain, {.maxLines = 1, .ellipsis = true}),
         .trailing = ui::IconButton(
             {.onPressed = std::move(remove),
              .icon = ui::Icon({.name = "remove_circle_outline", .color = theme.colorScheme.error}),
              .tooltip = t.routingRemoveDomainTooltip()}),
         .dense = true});
  }

  void spawnAdd() {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // The field is read when the task runs, not passed in, so the button and the Enter key share
      // one path.
      std::string typed = lowerCase(trimText(entry_.text()));
      // Needed although the button is disabled for blank text, because submitting from the
      // keyboard does not look at canAdd.
      if (typed.empty()) co_return;
      std::optional<std::string> domain = domesticDomainEntry(typed);
      // Leaves before the field is cleared, so the user can correct the refused text without
      // typing it again.
      if (!domain) {
        c.showMessage(c.texts<AppLocalizations>().routingInvalidDomain());
        co_return;
      }
      co_await c.read(ruDomainsProvider.notifier())->addDomain(*domain);
      // Cleared only after addDomain has finished. The setState that follows rebuilds the sheet,
      // and the add button is disabled again because the field is now empty.
      entry_.clear();
      setState();
    });
  }

  // Owned by the state, so the typed text survives the rebuilds that each keystroke causes.
  ui::TextEditingController entry_;
  std::string query_;
  ui::FocusNode search_{"ru-domain-search"};
  ui::FocusNode wide_{"ru-wide-domains"};
};

std::unique_ptr<ui::StateBase> RuSitesSheet::createState() const {
  return std::make_unique<RuSitesSheetState>();
}

}  // namespace

std::optional<std::string> domesticDomainEntry(std::string_view typed) {
  // Trims and lowers the text itself, so a caller may pass raw input: "  Example.RU " becomes
  // "example.ru". Repeating this on text that spawnAdd has already prepared changes nothing.
  std::string entry = lowerCase(trimText(typed));
  // The ASCII form serves only as a check. The entry is returned in its readable spelling, so a
  // name in another script is listed as it was written, apart from case and outer spaces.
  std::optional<std::string> ascii = domainToAscii(entry);
  if (!ascii || !asciiDomainChars(*ascii)) return std::nullopt;
  return entry;
}

ui::WidgetPtr RuSitesSection::build(ui::BuildContext& context, ui::WidgetRef& ref) const {
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  auto open = ui::asyncCallback(
      context, [](ui::SafeContext c) { return openDomesticSheet(c, ui::make<RuSitesSheet>()); });
  return DomesticSummaryButton(t.routingRussianSites(), "public",
                               domesticSummary(ref.watch(ruDomainsProvider), t.routingNotSet()),
                               std::move(open), ui::Key("ru-sites"));
}

}  // namespace app
