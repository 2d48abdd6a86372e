/*
 * Offers two ways to create a server, in two tabs: the shared form for typing one, and an import
 * tab that reads pasted text or a chosen configuration file. All three routes end in addThenLeave,
 * which stores the server through the serversProvider notifier and then closes the screen. The
 * form receives addThenLeave as its save callback, while the import tab parses first and starts
 * the task with spawnFor. Bad pasted text is reported under the field; a failed file import is
 * reported as a message.
 */
#include "app/features/servers/add_server_screen.h"

#include <fstream>
#include <sstream>

#include "app/core/models/server_config_parser.h"
#include "app/core/models/wireguard_conf_parser.h"
#include "app/core/util/text.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/servers/server_form.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Stores the server, then leaves the add screen.
ui::Task<void> addThenLeave(ui::SafeContext c, Server server) {
  auto added = c.read(serversProvider.notifier())->add(std::move(server));
  // If the add throws, pop is not reached, so the screen stays open with what was entered.
  co_await std::move(added);
  c.pop();
}

// Blank input is turned into the same exception type that importText catches, so it appears under
// the field like a format error instead of reaching the parser.
Server parseAuto(std::string_view text) {
  text = trimText(text);
  if (text.empty()) throw ServerConfigFormatError("Пустой ввод");
  return parseServerConfig(text);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is not an error: copying nothing sets the fail bit on `text`, not on `in`, so an
  // empty string is returned and the parser decides.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

class ImportTab : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ImportTabState : public ui::State<ImportTab> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& styles = ui::Theme::of(context).textTheme;
    return ui::SingleChildScrollView(
        {.child = ui::Padding(
             ui::EdgeInsets::all(16),
             ui::Column(
                 {.children = {ui::Text(t.serversImportLabel(), {.style = styles.titleSmall}),
                               ui::SizedBox(std::nullopt, 8.0),
                               ui::TextField({.controller = &text_,
                                              .hint = t.serversImportHint(),
                                              .error = error_,
                                              .keyboard = ui::KeyboardKind::multiline,
                                              .minLines = 3,
                                              .maxLines = 10,
                                              .key = ui::Key("import-text")}),
                               ui::SizedBox(std::nullopt, 12.0),
                               ui::FilledButton({.onPressed = [this] { importText(); },
                                                 .child = ui::Text(t.serversImportButton()),
                                                 .icon = ui::Icon({.name = "add"}),
                                                 .key = ui::Key("import")}),
                               ui::SizedBox(std::nullopt, 16.0), ui::Divider(),
                               ui::SizedBox(std::nullopt, 8.0),
                               ui::Text(t.serversConfFileLabel(), {.style = styles.titleSmall}),
                               ui::SizedBox(std::nullopt, 8.0),
                               ui::TonalButton({.onPressed = [this] { pickConfFile(); },
                                                .child = ui::Text(t.serversPickConf()),
                                                .icon = ui::Icon({.name = "description"}),
                                                .key = ui::Key("pick-conf")})},
                  .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                  .mainAxisSize = ui::MainAxisSize::min}))});
  }

 private:
  void importText() {
    // Clears the previous message first, so a text that now parses does not keep an old error
    // beneath it.
    setState([this] { error_.reset(); });
    std::optional<Server> server;
    try {
      server = parseAuto(text_.text());
    } catch (const ServerConfigFormatError& e) {
      setState([&] { error_ = e.what(); });
      return;
    }
    // Parsing is over before the task starts, so a bad text never gets this far. The closure keeps
    // its own copy, and addThenLeave takes its arguments by value, so the running task does not
    // refer back to the closure or to this state.
    ui::spawnFor(*this, [server = std::move(*server)](ui::SafeContext c) {
      return addThenLeave(c, server);
    });
  }

  void pickConfFile() {
    ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      auto chooser = c.read(fileChooserProvider);
      auto picking = chooser->openFile(t.serversPickConf());
      std::optional<std::string> path = co_await std::move(picking);
      // No path means nothing was chosen; the task ends without a message.
      if (!path) co_return;
      std::string failure;
      // One try covers opening, reading, parsing and storing, so a failure in any of them becomes
      // the same kind of message. The text is carried out in `failure` and shown after the
      // handler.
      try {
        Server server = parseWireGuardConf(readText(*path));
        auto adding = addThenLeave(c, std::move(server));
        co_await std::move(adding);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty()) c.showMessage(c.texts<AppLocalizations>().homeError(failure));
    });
  }

  // Lives in the state so that the pasted text survives rebuilds; the text field gets a pointer to
  // it.
  ui::TextEditingController text_;
  std::optional<std::string> error_;
};

std::unique_ptr<ui::StateBase> ImportTab::createState() const {
  return std::make_unique<ImportTabState>();
}

class AddServer : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class AddServerState : public ui::State<AddServer> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(t.serversAddTitle()),
              .bottom = ui::TabBar(tabs_, {t.serversTabManual(), t.serversTabImport()})}),
         .body =
             ui::TabBarView(tabs_, {ServerFormWidget(std::nullopt, t.serversSave(), addThenLeave),
                                    ui::make<ImportTab>()})});
  }

 private:
  // Shared by the tab bar and the tab view so that they move together; the 2 must match the number
  // of labels and of pages given in build.
  ui::TabController tabs_{2};
};

std::unique_ptr<ui::StateBase> AddServer::createState() const {
  return std::make_unique<AddServerState>();
}

}  // namespace

ui::WidgetPtr AddServerScreen() { return std::make_shared<AddServer>(); }

}  // namespace app
