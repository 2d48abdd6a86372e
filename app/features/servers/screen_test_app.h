#pragma once

// The app's frame around a router, for screen tests: the app's theme and English texts.

#include <memory>

#include "app/l10n/app_localizations_delegate.h"
#include "app/theme.h"
#include "ui/app/app.h"
#include "ui/router/router.h"

namespace app {

inline ui::WidgetPtr ScreenTestApp(ui::Router& router) {
  return ui::App({.theme = AppTheme::light(),
                  .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                  .router = &router});
}

}  // namespace app
