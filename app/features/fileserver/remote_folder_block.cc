/*
 * Builds the block's rows from the active controller's state: what is shown depends on whether the
 * server runs, whether internet access is on and which addresses it has. Building also has
 * effects, as it carries the account's data into the file server and may ask for a sync pass. A
 * tap goes either through run(), whose controller work outlasts the widget, or through a flow tied
 * to the widget or page when it has a dialog or message to show. Changes come back through the
 * watched providers, which build the rows anew. SyncSubtitle works from a copy of the state alone,
 * so it can be shown without a server.
 */
#include "app/features/fileserver/remote_folder_block.h"

#include <algorithm>
#include <cmath>

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/connection_links.h"
#include "app/features/fileserver/file_server_account.h"
#include "app/features/fileserver/file_server_content.h"
#include "app/features/fileserver/share_access_button.h"
#include "app/features/fileserver/sync_actions.h"
#include "app/features/fileserver/sync_info_text.h"
#include "app/features/fileserver/trash_tile.h"
#include "app/features/help/how_it_works.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/clipboard/clipboard.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// In bytes. The comparison is strict: a pass of exactly 262144 bytes shows a percentage, one of
// 262143 does not.
constexpr std::int64_t kProgressThreshold = 262144;

// One address; its copy takes the credentials along.
ui::WidgetPtr AccessLink(const std::string& url, const FileServerConfig& config,
                         const std::string& label, ui::SafeContext page) {
  // Copy, share and QR code use this form with the credentials; the text on screen and the widget
  // keys use the bare url, so the password is not displayed in the row. As the keys are made from
  // the url, addresses listed together must differ.
  const std::string full = linkWithCredentials(url, config.username, config.password);
  const auto& t = page.texts<AppLocalizations>();
  // Captures by value, since the button is pressed long after this function has returned. The
  // texts are looked up again from the flow's own context rather than captured by reference.
  auto copy = [page, full] {
    ui::spawnFor(page, [full](ui::SafeContext c) -> ui::Task<void> {
      // The message waits for the clipboard call to finish, so it does not announce a copy still
      // under way.
      auto copied = c.read(clipboardProvider)->setText(full);
      co_await copied;
      c.hideMessage();
      c.showMessage(c.texts<AppLocalizations>().fsCopied());
    });
  };
  auto qr = [page, full, url, label] { openLinkQr(page, full, url, label); };
  return ui::Row(ui::FlexArgs{
      .children = {ui::Expanded(ui::SelectableText(
                       url, {.style = ui::TextStyle{.fontFamily = "monospace"}, .maxLines = 2})),
                   ui::IconButton({.onPressed = copy,
                                   .icon = ui::Icon({.name = "content_copy"}),
                                   .tooltip = t.fsCopyAddress(),
                                   .key = ui::Key("access-copy:" + url)}),
                   ShareAccessButton(full, "access-share:" + url),
                   ui::IconButton({.onPressed = qr,
                                   .icon = ui::Icon({.name = "qr_code"}),
                                   .tooltip = t.fsScanQr(),
                                   .key = ui::Key("access-qr:" + url)})},
      .key = ui::Key("access-link:" + url)});
}

// A switch row in the dense layout both switches share. An empty onChanged shows the value but
// leaves the switch disabled, and the subtitle may be null, as for the internet switch.
ui::WidgetPtr compactSwitch(ui::WidgetPtr icon, std::function<void(bool)> onChanged,
                            std::string title, bool value, ui::WidgetPtr subtitle,
                            std::string key) {
  return ui::SwitchListTile(
      {.title =
           ui::Text(std::move(title), {.style = ui::TextStyle{.fontWeight = ui::FontWeight::w500},
                                       .maxLines = 2,
                                       .ellipsis = true}),
       .subtitle = std::move(subtitle),
       .secondary = std::move(icon),
       .value = value,
       .onChanged = std::move(onChanged),
       .dense = true,
       .key = ui::Key(std::move(key))});
}

// Keeps no fields of its own: each build starts from the providers, so a switch of the active slot
// needs no reset here.
class RemoteFolderAccessBlockState : public ui::ConsumerState<RemoteFolderAccessBlock> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    auto& app = ref().container();
    // The value is not used; watching it makes a newly loaded account, or another active slot,
    // rebuild the block, and the next line then carries the account over to the file server. That
    // happens before the state is fetched below, so this build sees what the call changes at once.
    ref().watch(accountProvider(ref().watch(activeSlotIdProvider)));
    syncFileServerFromAccount(app);
    const FileServerState& state = ref().watch(activeFileServerProvider);
    auto controller = ref().watch(activeFileServerCtrlProvider);
    const auto& config = state.config;
    // Runs on each build that meets the three conditions, so a rebuild repeats the request. It
    // passes false here; the sync switch passes true when the user turns sync on.
    if (state.running && config.remoteEnabled && state.syncEnabled) kickAccountSync(app, false);

    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    ui::SafeContext page(context);
    // An empty string stands for no remote address, both when internet access is off and when the
    // controller has none to give. The checks below rely on that and do not look at the setting
    // again.
    const std::string remote = config.remoteEnabled ? controller->remoteUrl() : std::string();
    const bool hasAddress = !state.lanUrls.empty() || !remote.empty();

    ui::Widgets rows;
    // The buttons of this row exist only while the server runs, so toggle() closes it here;
    // openAccess calls the same method from the stopped state to start it.
    if (state.running) {
      rows.push_back(ui::Row(ui::FlexArgs{
          .children = {
              ui::Expanded(ui::OutlinedButton(
                  {.onPressed = [this] { run([](auto c) { return c->toggle(); }); },
                   .child = ui::Text(t.homeFolderClose(), {.maxLines = 1, .ellipsis = true}),
                   .icon = ui::Icon({.name = "folder_off"}),
                   .key = ui::Key("folder-close")})),
              ui::IconButton({.onPressed = [this] { changePassword(); },
                              .icon = ui::Icon({.name = "key"}),
                              .tooltip = t.fsChangePassword(),
                              .key = ui::Key("folder-change-password")}),
              ui::IconButton({.onPressed = [this] { ui::spawn(howItWorks()); },
                              .icon = ui::Icon({.name = "priority_high"}),
                              .tooltip = t.helpTitle()})}}));
    } else {
      rows.push_back(ui::FilledButton({.onPressed = [this] { run(openAccess); },
                                       .child = ui::Text(t.homeFolderOpen()),
                                       .icon = ui::Icon({.name = "folder_shared"}),
                                       .key = ui::Key("folder-open")}));
    }

    // Present in both states, but with an empty callback while the server is stopped: the saved
    // choice stays visible and can be changed only once the folder is open.
    rows.push_back(compactSwitch(
        ui::Icon({.name = config.remoteEnabled ? "public" : "public_off", .size = 20}),
        state.running ? std::function<void(bool)>([this](bool on) {
          run([on](auto c) { return c->setRemoteEnabled(on, true); });
        })
                      : std::function<void(bool)>(),
        t.homeFolderInternet(), config.remoteEnabled, nullptr, "folder-internet"));

    // Sync is offered only with the server running and internet access on, the same conditions
    // that the request at the top of the build needs besides the sync setting itself.
    if (state.running && config.remoteEnabled) {
      rows.push_back(compactSwitch(
          ui::Icon(
              {.name = "sync",
               .size = 20,
               .color = state.syncing ? std::optional(theme.colorScheme.primary) : std::nullopt,
               .spin = state.syncing}),
          [this](bool on) {
            // Two lifetimes meet here. The setting is saved under runToEnd, so it completes even
            // if the block goes away, while the step after it belongs to the widget. Awaiting the
            // save first means that the pass is asked for with sync already switched on; turning
            // sync off asks for nothing.
            ui::spawnFor(*this, [on](ui::SafeContext c) -> ui::Task<void> {
              auto set = ui::runToEnd(c.read(activeFileServerCtrlProvider)->setSyncEnabled(on));
              co_await set;
              if (on) kickAccountSync(c.container(), true);
            });
          },
          t.homeFolderSync(), state.syncEnabled,
          SyncSubtitle(
              state, [this, errors = state.syncErrors] { showSyncErrors(errors); },
              [this] { run([](auto c) { return c->rescanAll(); }); }),
          "folder-sync"));
    }
    if (state.running) rows.push_back(TrashTile(state));
    // Stands outside the checks for a running server, so the error of a failed start appears under
    // the open button too.
    if (state.error) {
      rows.push_back(
          ui::Text(*state.error,
                   {.style = ui::TextStyle{.fontSize = 12, .color = theme.colorScheme.error}}));
    }
    if (state.running) {
      // One address is a plain row. With more, the first is the title of an expandable tile and
      // the rest are its children: of three addresses, number 0 stays in view and numbers 1 and 2
      // are folded away.
      if (state.lanUrls.size() == 1) {
        rows.push_back(AccessLink(state.lanUrls[0], config, t.fsConnection(), page));
      } else if (state.lanUrls.size() > 1) {
        ui::Widgets others;
        for (std::size_t i = 1; i < state.lanUrls.size(); ++i) {
          others.push_back(AccessLink(state.lanUrls[i], config, t.fsConnection(), page));
        }
        rows.push_back(ui::ExpansionTile(
            {.title = AccessLink(state.lanUrls[0], config, t.fsConnection(), page),
             .children = std::move(others)}));
      }
      // The remote address has its own row and is never folded in with the local ones.
      if (!remote.empty()) rows.push_back(AccessLink(remote, config, t.fsFromAnywhere(), page));
      // Shown only when both kinds are missing: without a local address but with a remote one, the
      // remote row appears alone and this note does not.
      if (!hasAddress) {
        rows.push_back(ui::Text(t.fsNoNetworkAddress(), {.style = theme.textTheme.bodySmall,
                                                         .key = ui::Key("folder-no-address")}));
      }
    }
    // The width limit sits outside the column, so the stretched rows fill the available width up
    // to 420 and no further.
    return ui::ConstrainedBox(
        {.maxWidth = 420},
        ui::Column(ui::FlexArgs{.children = std::move(rows),
                                .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                .mainAxisSize = ui::MainAxisSize::min}));
  }

 private:
  ui::Task<void> howItWorks() { co_await showHowItWorks(context()); }

  // Static, with the shared pointer taken by value: the coroutine owns its controller across both
  // waits and touches nothing of this widget. The root is ensured before the toggle, so that the
  // start has a folder to serve.
  static ui::Task<void> openAccess(std::shared_ptr<FileServerController> controller) {
    co_await controller->ensureDefaultRoot();
    co_await controller->toggle();
  }

  // The controller's work runs to its end wherever the user goes.
  void run(std::function<ui::Task<void>(std::shared_ptr<FileServerController>)> work) {
    // Read once at the tap and kept by shared pointer. If the user switches slots while the work
    // runs, it stays with the controller it began on.
    auto controller = ref().read(activeFileServerCtrlProvider);
    ui::runToEnd([controller, work]() -> ui::Task<void> { co_await work(controller); });
  }

  // The list is the copy made when the switch was built, so an open dialog keeps showing those
  // errors even if a later pass replaces the ones in the state.
  void showSyncErrors(std::vector<std::string> errors) {
    ui::spawnFor(*this, [errors](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      auto title = t.fsSyncErrorsTitle();
      auto close = t.miscClose();
      // The builder can run again while the dialog is open, so it captures its strings by value
      // and makes the lines afresh each time; lines moved out of a shared list would be gone on
      // the second run.
      auto shown = c.showDialog<bool>([=](ui::BuildContext&, const ui::Close<bool>& done) {
        ui::Widgets lines;
        for (const auto& e : errors)
          lines.push_back(ui::SelectableText(e, {.style = ui::TextStyle{.fontSize = 12}}));
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content = ui::SizedBox(
                 420.0, {},
                 ui::SingleChildScrollView({.child = ui::Column(ui::FlexArgs{
                                                .children = std::move(lines),
                                                .crossAxisAlignment = ui::CrossAxisAlignment::start,
                                                .mainAxisSize = ui::MainAxisSize::min})})),
             .actions = {
                 ui::TextButton({.onPressed = [done] { done(true); }, .child = ui::Text(close)})}});
      });
      co_await std::move(shown);
    });
  }

  // Asks first, then has a new password generated and saved, and reports the outcome. The
  // controller is looked up after the answer, so it is the one active at that moment.
  void changePassword() {
    ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      auto title = t.fsChangePassword();
      auto body = t.fsChangePasswordConfirm();
      auto cancel = t.miscCancel();
      auto answer = c.showDialog<bool>([=](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content = ui::Text(body),
             .actions = {ui::TextButton(
                             {.onPressed = [close] { close(false); }, .child = ui::Text(cancel)}),
                         ui::FilledButton({.onPressed = [close] { close(true); },
                                           .child = ui::Text(title),
                                           .key = ui::Key("change-password-yes")})}});
      });
      // The answer is empty when the dialog closes without a button's result; that counts as a
      // refusal, like Cancel, and nothing is changed.
      if (!(co_await std::move(answer)).value_or(false)) co_return;
      auto controller = c.read(activeFileServerCtrlProvider);
      // Awaited before the config is read for the save below, so the username is taken from the
      // state as it is after the load.
      co_await controller->ensurePasswordLoaded();
      // Through the service first: the account's next load would bring the old one back.
      auto changing =
          ui::runToEnd(saveFileServerCreds(c.container(), controller->state().config.username,
                                           generateFsPassword(secureDrawBelow), std::nullopt));
      // A filled result carries the text of the failure, which is added to the general message; an
      // empty one means the password was changed. The save itself runs to its end, so leaving the
      // block costs the user the message, not the change.
      auto failure = co_await std::move(changing);
      c.hideMessage();
      c.showMessage(failure ? t.fsOpFailedGeneric() + ": " + *failure : t.fsPasswordChanged());
    });
  }
};

}  // namespace

// Has three forms, tried in order: a running pass, no outcome to tell, and the last outcome. The
// state and both callbacks are copied into the builder, because it runs after this call has
// returned and the caller's reference may no longer hold.
ui::WidgetPtr SyncSubtitle(const FileServerState& shown, std::function<void()> onErrors,
                           std::function<void()> onRescan) {
  return ui::make<ui::Consumer>([shown, onErrors, onRescan](ui::BuildContext& context,
                                                            ui::WidgetRef&) -> ui::WidgetPtr {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    const FileServerState& state = shown;
    // Without a colour given, the text takes the muted colour of secondary text.
    auto small = [&](std::optional<ui::Color> color) {
      return ui::TextStyle{.fontSize = 11,
                           .color = color.value_or(theme.colorScheme.onSurfaceVariant)};
    };
    // A running pass hides the previous outcome along with its error buttons; they can return only
    // when the pass has ended.
    if (state.syncing) {
      // Without a share to show, the text has no number but the bar stays, with no value. With
      // 440401 of 1048576 bytes the share is 0.41999…, which times 100 rounds to 42.
      auto progress = shownSyncProgress(state);
      std::string text = progress ? t.homeFolderSyncingPercent(std::llround(*progress * 100))
                                  : t.homeFolderSyncing();
      return ui::Column(ui::FlexArgs{
          .children = {ui::Text(text, {.style = small({}), .key = ui::Key("sync-subtitle")}),
                       ui::SizedBox({}, 4.0,
                                    ui::LinearProgressIndicator(
                                        {.value = progress, .key = ui::Key("sync-progress")}))},
          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
          .mainAxisSize = ui::MainAxisSize::min});
    }
    // Kind none never reaches syncInfoText. An empty text from there is treated the same way and
    // gives the general description of sync.
    const std::string info =
        state.syncInfo.kind == SyncInfoKind::none ? std::string() : syncInfoText(t, state.syncInfo);
    if (info.empty()) {
      return ui::Text(
          t.homeFolderSyncSub(),
          {.style = small({}), .maxLines = 2, .ellipsis = true, .key = ui::Key("sync-subtitle")});
    }
    // A problem is set in the error colour and may take three lines instead of two, as its text
    // tells the user what to act on.
    const bool problem = isSyncProblem(state.syncInfo.kind);
    ui::Widgets parts{ui::Text(
        info, {.style = small(problem ? std::optional(theme.colorScheme.error) : std::nullopt),
               .maxLines = problem ? 3 : 2,
               .ellipsis = true,
               .key = ui::Key("sync-subtitle")})};
    // Reached only when the last pass has an outcome text, so errors kept beside an empty one
    // offer no buttons. The button's number is the size of the list that its dialog shows.
    if (!state.syncErrors.empty()) {
      parts.push_back(ui::Wrap(
          {.children = {
               ui::TextButton(
                   {.onPressed = onErrors,
                    .child = ui::Text(t.fsSyncErrorsButton(std::int64_t(state.syncErrors.size()))),
                    .icon = ui::Icon({.name = "error_outline", .color = theme.colorScheme.error}),
                    .key = ui::Key("sync-errors")}),
               ui::TextButton({.onPressed = onRescan,
                               .child = ui::Text(t.fsRescanAll()),
                               .icon = ui::Icon({.name = "refresh"}),
                               .key = ui::Key("sync-rescan")})}}));
    }
    return ui::Column(ui::FlexArgs{.children = std::move(parts),
                                   .crossAxisAlignment = ui::CrossAxisAlignment::start,
                                   .mainAxisSize = ui::MainAxisSize::min});
  });
}

std::unique_ptr<ui::StateBase> RemoteFolderAccessBlock::createState() const {
  return std::make_unique<RemoteFolderAccessBlockState>();
}

std::optional<double> shownSyncProgress(const FileServerState& state) {
  // Also covers a total of zero, so the division below never has a zero divisor.
  if (state.syncTotalBytes < kProgressThreshold) return std::nullopt;
  // The done count can pass the total: 3 MiB of 1 MiB would be 3.0 and is held at 1.0, which shows
  // as 100%.
  return std::clamp(double(state.syncDoneBytes) / double(state.syncTotalBytes), 0.0, 1.0);
}

// A kind not listed here counts as no problem, so a new one appears in the muted colour with two
// lines until it is added. Stalled passes and a device removed from the account are deliberately
// in that group.
bool isSyncProblem(SyncInfoKind kind) {
  return kind == SyncInfoKind::deviceNotRecognized ||
         kind == SyncInfoKind::folderSharedWithOtherAccount ||
         kind == SyncInfoKind::folderContentsVanished;
}

}  // namespace app
