#pragma once

// The choice of the interface language: the system's, or one of the fifteen the app speaks,
// the likeliest for this system first.

#include <optional>
#include <string>

#include "ui/l10n_scope/localizations.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

class AppLocalizations;

struct LanguagePicker {
  // "System language", or the chosen language's own name.
  static std::string label(const AppLocalizations& texts, const std::optional<ui::Locale>& choice);
  // Ends when the sheet has closed; a row applies its language to the whole app.
  static ui::Task<void> show(ui::SafeContext context);
};

}  // namespace app
