/*
 * Lets the user walk the folders below a root and gives back the path of the one chosen.
 * pickShareFolder pushes the screen as a page, and the screen's close handle carries the result: a
 * path from either confirm button, or nothing when the page is dismissed at the root. The state
 * keeps the current folder, its listing and a loading flag; each move sets the folder first and
 * then reloads the listing. The path helpers work on plain strings and expect the folder to be the
 * root or to lie below it.
 */
#include "app/features/fileserver/share_pick_folder.h"

#include <algorithm>
#include <filesystem>

#include "app/core/util/hidden_files.h"
#include "app/core/util/text.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace fs = std::filesystem;

namespace share_pick {

// Works in two passes: the first drops the forbidden characters, the second cuts each ".." from
// left to right. The order matters, since dropping a character can bring two dots together: ".:."
// becomes ".." and then nothing. A dot is copied only when no other dot follows it, so the result
// never holds "..", though a single dot can remain, as in "..." giving ".".
std::string sanitize(std::string_view name) {
  std::string kept;
  for (char c : trimText(name)) {
    if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) kept += c;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size();) {
    if (kept.compare(i, 2, "..") == 0) {
      i += 2;
    } else {
      out += kept[i++];
    }
  }
  // Trimmed again because the removals can bare a space at either end: ":  a" leaves "  a" after
  // the first pass.
  return std::string(trimText(out));
}

std::string join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Cuts the root off by its length, without comparing the text, so `dir` must really lie below
// `root`. For "/r" and "/r/Photos/2024" the rest is "/Photos/2024"; the leading slash goes and the
// two pieces are added after the title.
std::string crumbs(const std::string& root, const std::string& dir, const std::string& title) {
  if (dir == root) return title;
  std::string rest = dir.size() > root.size() ? dir.substr(root.size()) : std::string();
  // A root that itself ends in a slash leaves no leading slash here.
  if (rest.starts_with('/')) rest.erase(0, 1);
  std::string out = title;
  std::size_t start = 0;
  for (;;) {
    auto slash = rest.find('/', start);
    // For the last piece the length is npos, which takes the rest of the string.
    out += " / " + rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Cuts at the last slash: "/r/a/b" gives "/r/a". With no slash, or only the one at the start, the
// answer is the root.
std::string up(const std::string& root, const std::string& dir) {
  if (dir == root) return root;
  auto slash = dir.rfind('/');
  std::string parent = slash != std::string::npos && slash > 0 ? dir.substr(0, slash) : root;
  // A root written "/r/" shows why the length is checked: the parent of "/r/a" comes out as "/r",
  // which is shorter, so "/r/" is returned and the screen's comparison with the root still
  // matches.
  return parent.size() < root.size() ? root : parent;
}

// Uses the error_code forms throughout, so a folder that is missing or may not be read gives an
// empty list, not an exception.
std::vector<std::string> listFolders(const std::string& dir, bool showHidden) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    // An error code of its own for each entry: a broken link is skipped and does not end the whole
    // listing.
    std::error_code kind;
    if (!fs::is_directory(it->path(), kind)) continue;  // follows links
    const std::string name = it->path().filename().string();
    if (!showHidden && isHiddenName(name)) continue;
    found.push_back(it->path().string());
  }
  // A failure halfway through drops the entries already found, so a partial list is never shown.
  if (error) return {};
  std::ranges::sort(found, [](const std::string& a, const std::string& b) {
    return asciiLowercase(fs::path(a).filename().string()) <
           asciiLowercase(fs::path(b).filename().string());
  });
  return found;
}

}  // namespace share_pick

namespace {

class SharePickFolderScreen : public ui::ConsumerStatefulWidget {
 public:
  SharePickFolderScreen(SharePickOptions options, ui::Close<std::string> close)
      : ui::ConsumerStatefulWidget(ui::Key("share-pick-folder")),
        options(std::move(options)),
        close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  SharePickOptions options;
  ui::Close<std::string> close;
};

// Holds where the picker stands. `dir_` starts at the root and changes only through open(), which
// also refreshes `folders_`, so the rows belong to the folder named in the subtitle.
class SharePickFolderState : public ui::ConsumerState<SharePickFolderScreen> {
 public:
  void initState() override {
    dir_ = widget().options.rootPath;
    reload();
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& o = widget().options;
    const std::string confirm = o.confirmLabel.value_or(t.sharePickSaveHere());
    // Compared as text, which works because up() returns the root exactly as it was given. At the
    // root the leading button leaves without a result; below it, it goes one folder up.
    const bool atRoot = dir_ == o.rootPath;
    // Reads `dir_` when pressed; both confirm buttons share it.
    auto choose = [this] { widget().close(dir_); };
    ui::WidgetPtr body;
    if (loading_) {
      body = ui::Center(ui::CircularProgressIndicator());
    } else if (folders_.empty()) {
      body = ui::Center(ui::Text(t.sharePickEmpty()));
    } else {
      body = ui::ListView(
          {.itemCount = int(folders_.size()), .itemBuilder = [this](ui::BuildContext&, int i) {
             // The row keeps its own copy of the path, since a reload replaces the list the index
             // points into.
             const std::string folder = folders_[std::size_t(i)];
             return ui::ListTile({.leading = ui::Icon({.name = "folder"}),
                                  .title = ui::Text(fs::path(folder).filename().string()),
                                  .trailing = ui::Icon({.name = "chevron_right"}),
                                  .onTap = [this, folder] { open(folder); },
                                  .key = ui::Key::of(folder)});
           }});
    }
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.leading = ui::IconButton(
                  {.onPressed = atRoot ? std::function<void()>([this] { widget().close.dismiss(); })
                                       : std::function<void()>([this] {
                                           open(share_pick::up(widget().options.rootPath, dir_));
                                         }),
                   .icon = ui::Icon({.name = atRoot ? "close" : "arrow_back"}),
                   .key = ui::Key("share-pick-back")}),
              .title = ui::Column(ui::FlexArgs{
                  .children = {ui::Text(t.sharePickTitle()),
                               ui::Text(t.sharePickCount(o.count) + " · " +
                                            share_pick::crumbs(o.rootPath, dir_, t.fsTitle()),
                                        {.maxLines = 1,
                                         .ellipsis = true,
                                         .key = ui::Key("share-pick-subtitle")})},
                  .crossAxisAlignment = ui::CrossAxisAlignment::start,
                  .mainAxisSize = ui::MainAxisSize::min}),
              .actions = {ui::IconButton({.onPressed = choose,
                                          .icon = ui::Icon({.name = "check"}),
                                          .tooltip = confirm}),
                          ui::IconButton({.onPressed = [this] { newFolder(); },
                                          .icon = ui::Icon({.name = "create_new_folder"}),
                                          .tooltip = t.fbNewFolder(),
                                          .key = ui::Key("share-pick-new-folder")})}}),
         .body = std::move(body),
         .bottomBar = ui::Padding(ui::EdgeInsets::all(12),
                                  ui::FilledButton({.onPressed = choose,
                                                    .child = ui::Text(confirm),
                                                    .icon = ui::Icon({.name = "save"}),
                                                    .key = ui::Key("share-pick-confirm")}))});
  }

 private:
  void open(std::string folder) {
    dir_ = std::move(folder);
    reload();
  }

  // The listing is read synchronously between the two state changes, so `folders_` is complete
  // before the loading flag is cleared.
  void reload() {
    setState([this] { loading_ = true; });
    folders_ = share_pick::listFolders(dir_, widget().options.showHidden);
    setState([this] { loading_ = false; });
  }

  // Asks for a name, cleans it, creates the folder inside the current one and lists again. The
  // picker stays where it is; the new folder appears as a row and is not entered.
  void newFolder() {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      // Shared between the dialog's builder and its Create button, because the text field itself
      // is given only a raw pointer.
      auto field = std::make_shared<ui::TextEditingController>();
      auto asked = c.showDialog<std::string>(
          [field, title = t.fbNewFolder(), label = t.fbNewFolderName(), cancel = t.miscCancel(),
           create = t.fbCreate()](ui::BuildContext&, const ui::Close<std::string>& close) {
            return ui::AlertDialog(
                {.title = ui::Text(title),
                 .content = ui::TextField(
                     {.controller = field.get(),
                      .label = label,
                      .autofocus = true,
                      .onSubmitted = [close](const std::string& text) { close(text); },
                      .key = ui::Key("share-pick-name")}),
                 .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                             .child = ui::Text(cancel)}),
                             ui::TextButton({.onPressed = [close, field] { close(field->text()); },
                                             .child = ui::Text(create),
                                             .key = ui::Key("share-pick-create")})}});
          });
      auto typed = co_await std::move(asked);
      // A dismissed dialog counts as an empty name, and so does one made up only of removed
      // characters; both end here without a message.
      const std::string name = share_pick::sanitize(typed.value_or(""));
      if (name.empty()) co_return;
      std::error_code error;
      const fs::path path = share_pick::join(dir_, name);
      // A folder that already exists counts as success. Otherwise create_directory sets `error`
      // anew, so a "not found" left by the check does not pass for a failure.
      if (!fs::is_directory(path, error)) fs::create_directory(path, error);
      if (error) {
        c.showMessage(t.fbOpFailed());
        co_return;
      }
      reload();
    });
  }

  std::string dir_;
  std::vector<std::string> folders_;
  bool loading_ = true;
};

std::unique_ptr<ui::StateBase> SharePickFolderScreen::createState() const {
  return std::make_unique<SharePickFolderState>();
}

}  // namespace

// The options live in the page builder, which hands the screen a copy each time it runs.
ui::Task<std::optional<std::string>> pickShareFolder(ui::SafeContext c, SharePickOptions options) {
  return c.pushPage<std::string>(
      [options = std::move(options)](ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::make<SharePickFolderScreen>(options, close);
      });
}

}  // namespace app
