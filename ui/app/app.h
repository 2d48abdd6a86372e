#pragma once

// The root of an app: theme, language, keyboard shortcuts, message bars and the router's
// pages, under the window's metrics.
//
// Render tree: "app" props title, theme (ThemeData::toValue of the active theme), brightness,
// textScale (the window's); one child.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/message_bar.h"
#include "ui/render/report.h"
#include "ui/router/router.h"
#include "ui/theme/theme.h"
#include "ui/widgets/view.h"

namespace ui {

struct AppArgs {
  std::string title;
  ThemeData theme = ThemeData::fromSeed(Color(0xFF6750A4), Brightness::light);
  std::optional<ThemeData> darkTheme;
  ThemeMode themeMode = ThemeMode::system;
  std::optional<Locale> locale;  // none: the system's, resolved
  std::vector<Locale> supportedLocales{{"en", ""}};
  LocaleResolution localeResolution = resolveLocale;
  std::vector<std::shared_ptr<const LocalizationsDelegate>> delegates;
  Router* router = nullptr;
  WidgetPtr home;  // without a router: the one page of a plain navigator
  // Wraps what the router shows.
  std::function<WidgetPtr(BuildContext&, WidgetPtr child)> builder;
  // Before the standard shortcuts and actions, so that they win.
  Shortcuts::Map shortcuts;
  Actions::Map actions;
  Key key;
};

WidgetPtr App(AppArgs args);

// The text below at `factor` times its size, in place of the window's text scale: the
// "textScale" primitive (prop factor), and MediaQuery's textScale for the widgets below.
WidgetPtr TextScale(double factor, WidgetPtr child);

// Lifecycle events and exit requests while the listener lives.
class AppLifecycleListener {
 public:
  AppLifecycleListener(View& view, View::LifecycleListener listener);
  ~AppLifecycleListener();
  AppLifecycleListener(const AppLifecycleListener&) = delete;
  AppLifecycleListener& operator=(const AppLifecycleListener&) = delete;

 private:
  View& view_;
  std::uint64_t id_;
};

}  // namespace ui
