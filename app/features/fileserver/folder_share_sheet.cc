/*
 * Builds the bottom sheet that manages one folder's link and the panel that lists the links of all
 * shares. Both watch the active file server's state and are rebuilt from it, so the widgets keep
 * no copy of a share's status; `linkOf` joins a share with that status and its address. Button
 * handlers run after the build has returned, so they capture copies of ids and paths with a
 * SafeContext and look the controller up again when pressed. The sheet offers to open a link when
 * the folder has none, and otherwise to renew or remove it.
 */
#include "app/features/fileserver/folder_share_sheet.h"

#include <algorithm>

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/folder_share.h"
#include "app/features/fileserver/share_access_button.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/clipboard/clipboard.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Gives the last non-empty piece between slashes, so "/home/music/" is labelled "music". A path
// without such a piece, like "/", is its own label.
std::string folderLabel(const std::string& path) {
  std::string last;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string piece = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (!piece.empty()) last = piece;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return last.empty() ? path : last;
}

// An empty subpath stands for the served root, which has no folder name to show and takes the
// general title.
std::string greenLabel(const std::string& subpath, const AppLocalizations& t) {
  return "📁 " + (subpath.empty() ? t.fsTitle() : subpath);
}

// One link: shown only once its agent is connected.
ui::WidgetPtr ShareLinkView(bool connected, std::string label, std::string qrTitle,
                            std::string link) {
  // Everything is captured by value, because the builder runs after ShareLinkView has returned and
  // its arguments are gone.
  return ui::make<ui::Consumer>([=](ui::BuildContext& context, ui::WidgetRef&) -> ui::WidgetPtr {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    if (!connected || link.empty()) {
      return ui::Text(t.fsLinkConnecting(),
                      {.style = ui::TextStyle{.color = theme.colorScheme.outline},
                       .key = ui::Key("share-connecting")});
    }
    // The handlers outlive this build call, so they hold `page` instead of the `context`
    // reference.
    ui::SafeContext page(context);
    auto copy = [page, link] {
      ui::spawnFor(page, [link](ui::SafeContext c) -> ui::Task<void> {
        auto copied = c.read(clipboardProvider)->setText(link);
        // The message waits for the clipboard, so it does not announce a copy that has yet to
        // finish.
        co_await copied;
        c.showMessage(c.texts<AppLocalizations>().fsCopied());
      });
    };
    auto qr = [page, link, qrTitle] { openLinkQr(page, link, link, qrTitle); };
    return ui::Column(ui::FlexArgs{
        .children = {ui::Row(ui::FlexArgs{
                         .children = {ui::Expanded(ui::SelectableText(
                                          link, {.style = ui::TextStyle{.fontSize = 12,
                                                                        .height = 1.3,
                                                                        .fontFamily =
                                                                            "monospace"}})),
                                      ui::IconButton({.onPressed = copy,
                                                      .icon = ui::Icon({.name = "content_copy"}),
                                                      .tooltip = t.fsCopyAddress(),
                                                      .key = ui::Key("share-copy:" + link)}),
                                      ShareAccessButton(link, "share-share:" + link),
                                      ui::IconButton({.onPressed = qr,
                                                      .icon = ui::Icon({.name = "qr_code"}),
                                                      .tooltip = t.fsScanQr(),
                                                      .key = ui::Key("share-qr:" + link)})}}),
                     ui::Text(label, {.style = ui::TextStyle{.fontSize = 11,
                                                             .fontWeight = ui::FontWeight::w500,
                                                             .color = ui::Color(0xFF2E9E5B)}})},
        .crossAxisAlignment = ui::CrossAxisAlignment::start,
        .mainAxisSize = ui::MainAxisSize::min});
  });
}

// A share with no entry in `shareStatus` counts as not connected, so its address stays hidden
// behind the connecting text until a status says otherwise.
ui::WidgetPtr linkOf(const FileServerState& state, const FolderShare& share,
                     const AppLocalizations& t, std::string qrTitle) {
  auto status = state.shareStatus.find(share.id);
  const bool connected = status != state.shareStatus.end() && status->second.connected;
  return ShareLinkView(connected, greenLabel(share.subpath, t), std::move(qrTitle),
                       state.shareUrl(share));
}

// The sheet for one folder, given by its full path. All it shows is worked out anew in `build`
// from the watched state, so changes made by its own buttons need no local bookkeeping.
class ShareSheet : public ui::ConsumerWidget {
 public:
  ShareSheet(std::string path, ui::Close<bool> close)
      : path_(std::move(path)), close_(std::move(close)) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    const FileServerState& state = ref.watch(activeFileServerProvider);
    auto controller = ref.watch(activeFileServerCtrlProvider);
    // No value means that the path is outside the root; an empty string means that it is the root.
    // `isRoot` must keep the two apart, as the root has a read-only setting even without a link.
    const auto subpath = subpathUnder(state.config.rootPath, path_);
    const bool isRoot = subpath && subpath->empty();
    const auto share = controller->shareForPath(path_);
    ui::SafeContext page(context);
    // Starts work on the controller that is active at the moment of the press. The lambda owns a
    // shared pointer, so the controller lives at least as long as the work.
    auto run = [page](std::function<ui::Task<void>(std::shared_ptr<FileServerController>)> work) {
      auto c = page.read(activeFileServerCtrlProvider);
      ui::runToEnd([c, work]() -> ui::Task<void> { co_await work(c); });
    };

    ui::Widgets rows{ui::Row(ui::FlexArgs{
        .children = {
            ui::Icon({.name = "folder_shared", .color = theme.colorScheme.primary}), ui::Gap(8),
            ui::Expanded(ui::Text(
                isRoot ? t.fsTitle() : folderLabel(path_),
                {.style = theme.textTheme.titleMedium, .maxLines = 1, .ellipsis = true}))}})};
    // For a folder other than the root this condition guarantees a share, which makes the
    // `share->readOnly` below valid.
    if (isRoot || share) {
      // The root follows the server's own setting even when it has a link; any other folder
      // follows its share.
      const bool readOnly = isRoot ? state.config.readOnly : share->readOnly;
      // Copied out for the handler, as `share` is local to this build. It is empty for a root
      // without a link, where the handler does not use it.
      const std::string id = share ? share->id : std::string();
      rows.push_back(ui::SwitchListTile(
          {.title = ui::Text(t.fsReadOnlyTitle()),
           .subtitle = ui::Text(t.fsReadOnlyDesc()),
           .secondary = ui::Icon({.name = readOnly ? "visibility" : "edit"}),
           .value = readOnly,
           .onChanged =
               [run, isRoot, id](bool on) {
                 // Both calls must return the same type, since the lambda's return type is deduced
                 // from the conditional expression.
                 run([isRoot, id, on](auto c) {
                   return isRoot ? c->setReadOnly(on) : c->setFolderShareReadOnly(id, on);
                 });
               },
           .key = ui::Key("share-read-only")}));
    }
    if (!share) {
      rows.push_back(ui::Text(isRoot ? t.fsLinkOpenRootHint() : t.fsLinkNotShared(),
                              {.style = ui::TextStyle{.color = theme.colorScheme.outline}}));
      rows.push_back(
          ui::FilledButton({.onPressed =
                                [page, path = path_] {
                                  ui::spawnFor(page, [path](ui::SafeContext c) -> ui::Task<void> {
                                    auto controller = c.read(activeFileServerCtrlProvider);
                                    // The adding is started as a run of its own, and this handler
                                    // only awaits its result.
                                    auto adding = ui::runToEnd(controller->addFolderShare(path));
                                    auto id = co_await std::move(adding);
                                    // A message appears only if no id came back and the state
                                    // holds an error text; on success the rebuilt sheet is the
                                    // answer.
                                    if (!id && controller->state().error)
                                      c.showMessage(*controller->state().error);
                                  });
                                },
                            .child = ui::Text(t.fsLinkOpen()),
                            .icon = ui::Icon({.name = "link"}),
                            .key = ui::Key("share-open")}));
    } else {
      rows.push_back(linkOf(state, *share, t, folderLabel(path_)));
      // The handlers below capture this copy, not `share`, which ends with the build.
      const std::string id = share->id;
      auto refresh = [page, id] {
        ui::spawnFor(page, [id](ui::SafeContext c) -> ui::Task<void> {
          const auto& t = c.texts<AppLocalizations>();
          // The texts are fetched before the dialog opens and copied into its builder. `title`
          // serves twice, as the heading and as the label of the confirming button.
          auto title = t.fsLinkRefresh();
          auto body = t.fsLinkRefreshConfirm();
          auto cancel = t.miscCancel();
          auto answer = c.showDialog<bool>([=](ui::BuildContext&, const ui::Close<bool>& close) {
            return ui::AlertDialog(
                {.title = ui::Text(title),
                 .content = ui::Text(body),
                 .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                             .child = ui::Text(cancel),
                                             .key = ui::Key("share-refresh-no")}),
                             ui::FilledButton({.onPressed = [close] { close(true); },
                                               .child = ui::Text(title),
                                               .key = ui::Key("share-refresh-yes")})}});
          });
          // A dialog closed without an answer yields no value, which counts as a refusal, so the
          // token changes only after an explicit yes.
          if (!(co_await std::move(answer)).value_or(false)) co_return;
          auto renewing =
              ui::runToEnd(c.read(activeFileServerCtrlProvider)->regenerateFolderShareToken(id));
          co_await renewing;
        });
      };
      // `close_` is copied into the handler because the lambda does not capture `this`, and the
      // widget may be replaced while the removal runs.
      auto closeAccess = [page, id, close = close_] {
        ui::spawnFor(page, [id, close](ui::SafeContext c) -> ui::Task<void> {
          auto removing = ui::runToEnd(c.read(activeFileServerCtrlProvider)->removeFolderShare(id));
          co_await removing;
          // Closes the sheet only after the removal has been awaited; renewing the token, by
          // contrast, leaves the sheet open.
          close(true);
        });
      };
      rows.push_back(
          ui::Row(ui::FlexArgs{.children = {ui::TextButton({.onPressed = refresh,
                                                            .child = ui::Text(t.fsLinkRefresh()),
                                                            .icon = ui::Icon({.name = "autorenew"}),
                                                            .key = ui::Key("share-refresh")}),
                                            ui::Spacer(),
                                            ui::TextButton({.onPressed = closeAccess,
                                                            .child = ui::Text(t.fsLinkClose()),
                                                            .icon = ui::Icon({.name = "link_off"}),
                                                            .foreground = theme.colorScheme.error,
                                                            .key = ui::Key("share-close")})}}));
    }
    // The folder's own share is left out here because its link is already shown above.
    auto others = subfolderShares(state, subpath.value_or(""), share ? share->id : "");
    if (!others.empty()) {
      ui::Widgets links;
      // The QR title is the share's stored name here, whereas the sheet's own link uses the
      // folder's label.
      for (const auto& other : others) links.push_back(linkOf(state, other, t, other.name));
      rows.push_back(ui::ExpansionTile(
          {.leading = ui::Icon({.name = "folder_copy"}),
           .title = ui::Text(t.fsLinkSubfolderLinks()),
           .subtitle = ui::Text(t.fsLinkSubfolderCount(std::int64_t(others.size()))),
           .children = std::move(links),
           .key = ui::Key("share-subfolders")}));
    }
    return ui::Padding(
        ui::EdgeInsets{20, 0, 20, 20},
        ui::Column(ui::FlexArgs{.children = std::move(rows),
                                .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                .mainAxisSize = ui::MainAxisSize::min}));
  }

 private:
  // The full path, not the one relative to the root: `build` derives that from the current root
  // each time.
  std::string path_;
  ui::Close<bool> close_;
};

}  // namespace

// Selects the shares that lie strictly below `subpath`, sorted by subpath. For "music" it takes
// "music/live" and "music/live/old" but neither "music" itself nor "music2", because the slash is
// part of the prefix. An empty `subpath` means the root, below which every share with a non-empty
// subpath lies. An empty `ownId` excludes nothing as long as shares have ids.
std::vector<FolderShare> subfolderShares(const FileServerState& state, const std::string& subpath,
                                         const std::string& ownId) {
  std::vector<FolderShare> found;
  for (const auto& share : state.shares) {
    if (share.id == ownId) continue;
    const bool below =
        subpath.empty() ? !share.subpath.empty() : share.subpath.starts_with(subpath + "/");
    if (below) found.push_back(share);
  }
  std::ranges::sort(found, {}, &FolderShare::subpath);
  return found;
}

// `path` is taken by value so that it lives in the coroutine's frame, and the builder holds a copy
// of its own.
ui::Task<void> openShareSheet(ui::SafeContext c, std::string path) {
  auto sheet = c.showModalBottomSheet<bool>(
      [path](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::make<ShareSheet>(path, close);
      },
      {.showDragHandle = true, .scrollControlled = true});
  // Waits until the sheet is closed; the value it closes with is not used.
  co_await std::move(sheet);
}

// Lists every share, the root's own included, unlike `subfolderShares`. With no shares it shrinks
// to an empty box, so the page can place it unconditionally.
ui::WidgetPtr ShareLinksPanel() {
  return ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) -> ui::WidgetPtr {
    const FileServerState& state = ref.watch(activeFileServerProvider);
    if (state.shares.empty()) return ui::SizedBox(0.0, 0.0);
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    // Sorted in a copy, as the watched state is a const reference.
    auto all = state.shares;
    std::ranges::sort(all, {}, &FolderShare::subpath);
    ui::Widgets links;
    for (const auto& share : all) links.push_back(linkOf(state, share, t, share.name));
    return ui::Card(
        {.child = ui::ExpansionTile(
             {.leading =
                  ui::Icon({.name = "link", .color = ui::Theme::of(context).colorScheme.primary}),
              .title = ui::Text(t.fsLinkSubfolderLinks()),
              .subtitle = ui::Text(t.fsLinkSubfolderCount(std::int64_t(all.size()))),
              .children = std::move(links)}),
         .key = ui::Key("share-links-panel")});
  });
}

}  // namespace app
