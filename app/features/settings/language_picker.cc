/*
 * Shows the language sheet and applies the picked row. The result is an optional inside an
 * optional: the outer one is empty when the sheet was dismissed, the inner one when the system row
 * was picked. That is why rows close with a Choice and not with a bare locale.
 */
#include "app/features/settings/language_picker.h"

#include <vector>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/core/i18n/app_locales.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/settings/settings_tiles.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_codes.h"
#include "ui/loop/future.h"
#include "ui/theme/theme.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// The system row stands for no choice.
using Choice = std::optional<ui::Locale>;

// Compares only the language codes, after both sides went through currentCodes, so a region in the
// stored choice does not unmark its row. With no choice no language row matches, and the system
// row is marked instead.
bool sameLanguage(const Choice& choice, const ui::Locale& row) {
  return choice && currentCodes(*choice).language == currentCodes(row).language;
}

}  // namespace

std::string LanguagePicker::label(const AppLocalizations& texts, const Choice& choice) {
  return choice ? AppLocales::name(*choice) : texts.languageSystem();
}

ui::Task<void> LanguagePicker::show(ui::SafeContext c) {
  const Choice current = c.read(appLocaleProvider);
  // The system's locale goes in because the order of the rows depends on it.
  const std::vector<ui::Locale> languages = AppLocales::choices(c.read(systemLocaleProvider));
  auto picked = c.showModalBottomSheet<Choice>(
      [current, languages](ui::BuildContext& context, const ui::Close<Choice>& close) {
        const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
        const auto& theme = ui::Theme::of(context);
        ui::Widgets rows{
            ui::Padding({16, 8, 16, 8},
                        ui::Text(t.language(), {.style = theme.textTheme.titleMedium.merge(
                                                    {.fontWeight = ui::FontWeight::bold})})),
            radioRow(
                !current, t.languageSystem(), "", [close] { close(Choice()); },
                ui::Key("language:system")),
            ui::Divider()};
        for (const auto& language : languages) {
          rows.push_back(radioRow(
              sameLanguage(current, language), AppLocales::name(language), "",
              [close, language] { close(Choice(language)); },
              ui::Key("language:" + language.language)));
        }
        return sheetColumn(std::move(rows));
      },
      {.showDragHandle = true, .maxHeightFraction = 0.7, .scrollControlled = true});
  auto choice = co_await std::move(picked);
  // Only a dismissed sheet stops here; the system row goes on and sets an empty choice.
  if (!choice) co_return;
  // The whole app changes language under this sheet's tile: the choice is applied to its end.
  auto applied = ui::runToEnd(c.read(appLocaleProvider.notifier())->set(*choice));
  co_await applied;
}

}  // namespace app
