/*
 * Fetches log lines over the VPN platform channel and shows them as a coloured list, with buttons
 * to reload, copy and clear. Everything runs through refresh(): the first load, the refresh button
 * and the end of clear() all call it, and it replaces the stored lines as a whole. A loading flag
 * decides between the progress circle and the content, and logLineLevel picks the colour of a row
 * while it is built.
 */
#include "app/features/logs/logs_screen.h"

#include <memory>
#include <string>
#include <vector>

#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/clipboard/clipboard.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/safe_context.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

char logLineLevel(std::string_view line) {
  auto blank = line.find(' ');
  // The missing blank is tested first, so the subtraction can't go below zero. In "[tunnel] W" the
  // blank is at 8 of 10 characters, which leaves 1 and gives 'I'; "[tunnel] Wx" leaves 2 and gives
  // 'W'.
  if (blank == std::string_view::npos || line.size() - blank - 1 < 2) return 'I';
  char first = line[blank + 1];
  // Upper case counts: a message starting with "warning" is plain information.
  return first == 'E' || first == 'W' ? first : 'I';
}

namespace {

const ui::Color kWarningOrange{0xFFE65100};

class Logs : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class LogsState : public ui::ConsumerState<Logs> {
 public:
  // Starts the load without waiting for it; the page shows the progress circle until the lines
  // arrive.
  void initState() override { ui::spawn(refresh()); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    // Lines from the previous load are kept during a reload, so copy and clear stay enabled then,
    // although the body shows the progress circle.
    const bool any = !lines_.empty();
    auto action = [](std::string icon, std::string tooltip, std::function<void()> onPressed,
                     std::string key) {
      return ui::IconButton({.onPressed = std::move(onPressed),
                             .icon = ui::Icon({.name = std::move(icon)}),
                             .tooltip = std::move(tooltip),
                             .key = ui::Key(std::move(key))});
    };
    // An empty function disables a button. Having it as a named std::function also gives the
    // conditional expressions below a common type with the lambdas.
    std::function<void()> none;
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(t.logs()),
              .actions = {action(
                              "refresh", t.wcRefresh(), [this] { ui::spawn(refresh()); },
                              "logs-refresh"),
                          action("content_copy", t.miscCopy(), any ? [this] { copy(); } : none,
                                 "logs-copy"),
                          action("delete_sweep", t.miscClear(),
                                 any ? [this] { ui::spawn(clear()); } : none, "logs-clear")}}),
         .body = body(context, t),
         .key = ui::Key("page:/logs")});
  }

 private:
  ui::WidgetPtr body(ui::BuildContext& context, const AppLocalizations& t) {
    // Comes before the empty test, or the first load would briefly claim that there are no logs.
    if (loading_) return ui::Center(ui::CircularProgressIndicator());
    if (lines_.empty()) {
      return ui::Center(
          ui::Padding(ui::EdgeInsets::all(24),
                      ui::Text(t.miscLogsEmpty(), {.textAlign = ui::TextAlign::center})));
    }
    const auto& theme = ui::Theme::of(context);
    const ui::Color error = theme.colorScheme.error;
    const ui::Color info = theme.textTheme.bodySmall.color.value_or(theme.colorScheme.onSurface);
    // The builder runs after this method has returned, so it holds the colours by value and
    // reaches the lines through the state.
    return ui::ListView(
        {.itemCount = int(lines_.size()),
         .itemBuilder =
             [this, error, info](ui::BuildContext&, int i) {
               const std::string& line = lines_[std::size_t(i)];
               char level = logLineLevel(line);
               auto color = level == 'E' ? error : level == 'W' ? kWarningOrange : info;
               return ui::Text(line,
                               {.style = ui::TextStyle{
                                    .fontSize = 11, .color = color, .fontFamily = "monospace"}});
             },
         .padding = ui::EdgeInsets::all(8),
         .controller = &scroll_,
         .key = ui::Key("logs-list")});
  }

  // Shows the progress circle, waits for the channel, then swaps in the new lines.
  ui::Task<void> refresh() {
    setState([this] { loading_ = true; });
    auto channel = ref().read(vpnPlatformChannelProvider);
    auto lines = co_await channel->getLogs();
    // Lines and flag change in one step, so no build sees the new lines as still loading or the
    // old ones as finished.
    setState([&] {
      lines_ = std::move(lines);
      loading_ = false;
    });
    // Opens at the newest line; scrolling up goes back in time.
    if (!lines_.empty()) {
      // The list is absent while loading, so the jump waits until the frame that brings it back.
      // Indexes start at 0: with three lines it goes to 2.
      ui::addPostFrameCallback(*this, [this] { scroll_.jumpToItem(int(lines_.size()) - 1, 1); });
    }
  }

  void copy() {
    std::string text;
    // The line feed goes before every line but the first, so "a" and "b" give "a\nb" with none at
    // the end.
    for (std::size_t i = 0; i < lines_.size(); ++i) text += (i ? "\n" : "") + lines_[i];
    // The joined text is captured by value, so a reload during the copy can't alter it. The
    // message follows once the clipboard call has finished.
    ui::spawnFor(*this, [this, text](ui::SafeContext c) -> ui::Task<void> {
      co_await ref().read(clipboardProvider)->setText(text);
      c.showMessage(c.texts<AppLocalizations>().miscLogsCopied());
    });
  }

  // Loads again after clearing instead of emptying the list here, so the page shows what the
  // daemon really holds, including lines written in between.
  ui::Task<void> clear() {
    auto channel = ref().read(vpnPlatformChannelProvider);
    co_await channel->clearLogs();
    co_await refresh();
  }

  std::vector<std::string> lines_;
  // True from the start, so the first build already shows progress.
  bool loading_ = true;
  ui::ScrollController scroll_;
};

std::unique_ptr<ui::StateBase> Logs::createState() const { return std::make_unique<LogsState>(); }

}  // namespace

ui::WidgetPtr LogsScreen() { return std::make_shared<Logs>(); }

}  // namespace app
