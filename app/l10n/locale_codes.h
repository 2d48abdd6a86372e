#pragma once

// Locale codes as the interface language logic compares them.

#include <string>

#include "ui/l10n_scope/localizations.h"

namespace app {

// The locale with deprecated codes replaced by current ones: "iw" reads as "he", "DD" as "DE".
ui::Locale currentCodes(const ui::Locale& locale);

// The codes present joined by "_": "pl_PL", "be".
std::string localeText(const ui::Locale& locale);

}  // namespace app
