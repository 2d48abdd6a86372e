/*
 * Draws the trash row of the file server screen and passes the user's choices to the active file
 * server controller. After the first frame it asks the controller to measure the trash again; the
 * size it shows comes in from the server state through the widget. The retention drop-down works
 * by position in one table of days, used to build the labels, to find the selected item and to
 * turn a pick back into days. Emptying asks for a confirmation first.
 */
#include "app/features/fileserver/trash_tile.h"

#include <algorithm>
#include <array>

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/connection_links.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// The position in this table is the drop-down index in both directions, so labels and picks follow
// a change of order together. 0 stands for never. 3 must stay in the list, because unknown stored
// values are shown as 3 and the index lookup relies on finding it.
constexpr std::array<int, 5> kRetentionDays = {0, 3, 10, 30, 90};

class TrashTileWidget : public ui::ConsumerStatefulWidget {
 public:
  explicit TrashTileWidget(std::int64_t bytes)
      : ui::ConsumerStatefulWidget(ui::Key("fs-trash")), bytes(bytes) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  // Fixed for this widget; a new size comes with a new widget built from a newer state.
  std::int64_t bytes;
};

class TrashTileState : public ui::ConsumerState<TrashTileWidget> {
 public:
  void initState() override {
    // Waits for the first frame, so the row appears at once with the size it was given and the
    // measuring starts afterwards.
    ui::addPostFrameCallback(*this, [this] {
      ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
        auto refresh = c.read(activeFileServerCtrlProvider)->refreshTrashSize();
        co_await refresh;
      });
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    auto controller = ref().watch(activeFileServerCtrlProvider);
    // Reduced to a listed choice before the lookup below. A stored 7 becomes 3 and so selects
    // index 1.
    const int shown = shownTrashRetention(controller->trashRetentionDays());
    std::vector<std::string> items;
    for (int days : kRetentionDays) {
      items.push_back(days == 0 ? t.fsTrashNever() : t.fsTrashDaysValue(days));
    }
    // Distance from the start of the table: 30 days gives 3. The value is known to be listed, so
    // the result stays within 0 to 4.
    int selected = int(std::ranges::find(kRetentionDays, shown) - kRetentionDays.begin());
    auto choose = [this](int index) {
      // The reverse of the lookup above: index 2 gives 10 days.
      const int days = kRetentionDays[std::size_t(index)];
      ui::spawnFor(*this, [this, days](ui::SafeContext c) -> ui::Task<void> {
        auto set = c.read(activeFileServerCtrlProvider)->setTrashRetentionDays(days);
        co_await set;
        // No field of this state changes; the empty call just asks for a rebuild. It has to follow
        // the await, since build() reads the days from the controller again.
        setState([] {});
      });
    };
    auto empty = [this] {
      ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
        const auto& t = c.texts<AppLocalizations>();
        // The texts are taken before the dialog opens and captured by value, so its builder does
        // not depend on this coroutine's locals.
        auto body = t.fsTrashEmptyConfirm();
        auto cancel = t.miscCancel();
        auto yes = t.fsTrashEmpty();
        auto answer = c.showDialog<bool>(
            [body, cancel, yes](ui::BuildContext&, const ui::Close<bool>& close) {
              return ui::AlertDialog(
                  {.content = ui::Text(body),
                   .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                               .child = ui::Text(cancel)}),
                               ui::TextButton({.onPressed = [close] { close(true); },
                                               .child = ui::Text(yes),
                                               .key = ui::Key("fs-trash-empty-yes")})}});
            });
        // A dialog closed without either button gives no answer, which counts as a no.
        if (!(co_await std::move(answer)).value_or(false)) co_return;
        auto emptying = c.read(activeFileServerCtrlProvider)->emptyTrash();
        co_await emptying;
      });
    };
    // With nothing in the trash the delete button gets an empty function, so there is no action to
    // run.
    return ui::ListTile(
        {.leading = ui::Icon({.name = "delete_outline"}),
         .title = ui::Text(t.helpTrashTitle()),
         .subtitle = ui::Text(t.fsTrashSize(formatTrashSize(widget().bytes)),
                              {.maxLines = 1, .ellipsis = true}),
         .trailing = ui::Row(ui::FlexArgs{
             .children = {ui::Dropdown({.items = std::move(items),
                                        .selected = selected,
                                        .onChanged = std::move(choose),
                                        .dense = true,
                                        .key = ui::Key("fs-trash-days")}),
                          ui::IconButton({.onPressed = widget().bytes > 0
                                                           ? std::function<void()>(empty)
                                                           : std::function<void()>(),
                                          .icon = ui::Icon({.name = "delete_forever"}),
                                          .tooltip = t.fsTrashEmpty()})},
             .mainAxisSize = ui::MainAxisSize::min}),
         .dense = true});
  }
};

std::unique_ptr<ui::StateBase> TrashTileWidget::createState() const {
  return std::make_unique<TrashTileState>();
}

}  // namespace

int shownTrashRetention(int storedDays) {
  // Just the display falls back: 10 gives 10 and 7 gives 3, but nothing is written, so the
  // controller is not told of the 3 until the user picks an item.
  return std::ranges::find(kRetentionDays, storedDays) != kRetentionDays.end() ? storedDays : 3;
}

ui::WidgetPtr TrashTile(const FileServerState& state) {
  return ui::make<TrashTileWidget>(state.trashBytes);
}

}  // namespace app
