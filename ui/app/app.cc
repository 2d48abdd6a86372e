#include "ui/app/app.h"

#include "ui/widgets/primitive.h"
#include "ui/widgets/scrollable_element.h"

namespace ui {

namespace {

// Escape and the back button leave a page that was pushed over another, as its back arrow
// does; the first page of a navigator stays, and so does anything under a dialog.
bool leavePage(Router* router, Route* route) {
  // The focus may have stayed on the page below a dialog, a sheet or a pushed page: the
  // topmost of them is what goes.
  for (NavigatorState* navigator :
       {router ? router->rootNavigator() : nullptr, route ? route->navigator() : nullptr}) {
    if (navigator && navigator->top()->kind() != RouteKind::page) {
      return navigator->top()->barrierDismissible && navigator->maybePop();
    }
  }
  if (router) return router->canPop() && router->handleBack();
  return route && route->navigator()->canPop() && route->navigator()->maybePop();
}

Actions::Map standardActions(Router* router) {
  Actions::Map map = Actions::focusDefaults();
  map.push_back(action<DismissIntent>([router](const DismissIntent&, BuildContext* focused) {
    Route* route = RouteScope::of(*focused);
    if (!route || route->kind() == RouteKind::page) return leavePage(router, route);
    if (!route->barrierDismissible) return false;
    return route->isCurrent() && route->navigator()->maybePop();
  }));
  map.push_back(action<ScrollIntent>([](const ScrollIntent& intent, BuildContext* focused) {
    for (Element* e = focused; e; e = e->parent()) {
      if (auto* scrollable = dynamic_cast<ScrollableElement*>(e)) {
        scrollable->scrollBy(intent.direction, intent.page);
        return true;
      }
    }
    return false;
  }));
  return map;
}

class AppWidget : public StatefulWidget {
 public:
  explicit AppWidget(AppArgs args) : StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<StateBase> createState() const override;
  AppArgs args;
};

class AppState : public State<AppWidget> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const AppArgs& a = widget().args;
    const report::Window& window = MediaQuery::of(context);
    bool dark =
        a.themeMode == ThemeMode::dark || (a.themeMode == ThemeMode::system && window.darkPlatform);
    const ThemeData& theme = dark && a.darkTheme ? *a.darkTheme : a.theme;

    std::optional<Locale> system;
    if (!window.locale.empty()) system = Locale::parse(window.locale);
    Locale locale = a.locale ? *a.locale : a.localeResolution(system, a.supportedLocales);

    Shortcuts::Map shortcuts = a.shortcuts;
    for (auto& entry : Shortcuts::defaults()) shortcuts.push_back(entry);
    Actions::Map actions = a.actions;
    for (auto& entry : standardActions(a.router)) actions.push_back(entry);

    return PrimitiveBuilder("app")
        .prop("title", a.title)
        .prop("theme", theme.toValue())
        .prop("brightness", dark ? "dark" : "light")
        .prop("textScale", window.textScale)
        .child(make<Theme>(
            theme,
            make<Localizations>(locale, a.delegates, catalogues_,
                                make<Shortcuts>(std::move(shortcuts),
                                                make<Actions>(std::move(actions),
                                                              MessageBarHost(bars_, content_))))));
  }

  void initState() override { makeContent(); }
  void didUpdateWidget(const AppWidget&) override { makeContent(); }

 private:
  // The pages are made once per configuration: a change of the window's metrics rebuilds this
  // state, and must not reach pages that do not read them.
  void makeContent() {
    const AppArgs& a = widget().args;
    WidgetPtr pages;
    if (a.router) {
      pages = RouterView(*a.router);
    } else {
      WidgetPtr home = a.home;
      pages = make<Navigator>(
          Navigator::Args{.initialRoute = pageRoute([home](BuildContext&) { return home; })});
    }
    content_ = a.builder
                   ? builder([fn = a.builder, pages](BuildContext& c) { return fn(c, pages); })
                   : pages;
  }

  // A resize or theme change rebuilds this state, never the catalogues: pages keep theirs.
  Catalogues catalogues_;
  MessageBars bars_;
  WidgetPtr content_;
};

std::unique_ptr<StateBase> AppWidget::createState() const { return std::make_unique<AppState>(); }

}  // namespace

WidgetPtr App(AppArgs args) { return make<AppWidget>(std::move(args)); }

WidgetPtr TextScale(double factor, WidgetPtr child) {
  return builder([factor, child](BuildContext& context) -> WidgetPtr {
    report::Window scaled = MediaQuery::of(context);
    scaled.textScale = factor;
    return PrimitiveBuilder("textScale")
        .prop("factor", factor)
        .child(make<MediaQuery>(std::move(scaled), child));
  });
}

AppLifecycleListener::AppLifecycleListener(View& view, View::LifecycleListener listener)
    : view_(view), id_(view.addLifecycleListener(std::move(listener))) {}

AppLifecycleListener::~AppLifecycleListener() { view_.removeLifecycleListener(id_); }

}  // namespace ui
