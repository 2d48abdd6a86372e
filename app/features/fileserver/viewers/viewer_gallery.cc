/*
 * Supplies the gallery's bar, pager, key handling and index arithmetic without keeping any state
 * of its own. The caller owns the index and passes it in with the count; arrows and keys report a
 * step of −1 or 1 through callbacks, which steppedIndex can turn into a target page. After a
 * deletion, takeOut relies on indexAfterRemoval to keep the index inside the shortened list.
 * Indices start at 0 throughout, and only the position text in the bar adds 1.
 */
#include "app/features/fileserver/viewers/viewer_gallery.h"

#include <algorithm>

#include "app/l10n/app_localizations.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

const ui::Color kBlack(0xFF000000);
const ui::Color kWhite(0xFFFFFFFF);

ui::WidgetPtr arrow(bool left, std::function<void()> press) {
  return ui::Box(
      {.child = ui::IconButton(
           {.onPressed = std::move(press),
            .icon = ui::Icon(
                {.name = left ? "chevron_left" : "chevron_right", .size = 34.0, .color = kWhite}),
            .key = ui::Key(left ? "viewer-previous" : "viewer-next")}),
       .color = kBlack.withOpacity(0.38),
       .circle = true});
}

}  // namespace

// The empty list is handled first because std::clamp is undefined when its upper bound, here −1,
// lies below its lower one. With 3 files, index 7 becomes 2.
int clampedIndex(int index, int count) {
  if (count <= 0) return 0;
  return std::clamp(index, 0, count - 1);
}

// Clamps the target and then compares it with the start. On the last of 3 pages, 2 + 1 is clamped
// back to 2, which equals the start, so there is no step. A long step stops at the end: from 1 by
// 10 among 5 pages leads to 4.
std::optional<int> steppedIndex(int index, int delta, int count) {
  if (count <= 0) return std::nullopt;
  int target = clampedIndex(index + delta, count);
  if (target == index) return std::nullopt;
  return target;
}

// Changes the index only when it has run off the end: index 2 with 2 files left becomes 1. Index 1
// with 2 left stays, and so names the file that moved up into the gap. For an emptied list the
// index comes back unchanged.
int indexAfterRemoval(int index, int count) {
  return index >= count && count > 0 ? count - 1 : index;
}

ui::Task<bool> confirmedDeletion(ui::SafeContext c, std::string name,
                                 std::function<ui::Task<bool>()> remove) {
  const auto& t = c.texts<AppLocalizations>();
  auto sure = c.confirm({.title = t.fbDeleteConfirm(name),
                         .confirmLabel = t.fbDelete(),
                         .cancelLabel = t.miscCancel()});
  // A refusal returns before remove is called, so no deletion task is even created.
  if (!co_await std::move(sure)) co_return false;
  auto deleted = ui::runToEnd(remove());
  co_return co_await deleted;
}

std::string displayName(std::string path) {
  // "a/b/" becomes "a/b" and then "b". The path "/" gives an empty name, and a path without a
  // slash is returned whole.
  if (path.ends_with('/')) path.pop_back();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ui::WidgetPtr GalleryBar(GalleryBarArgs args) {
  std::vector<ui::WidgetPtr> actions;
  // A single file shows no position. Otherwise index 0 of 3 reads "1/3", placed ahead of the
  // caller's own actions.
  if (args.count >= 2) {
    actions.push_back(ui::Center(ui::Padding(
        ui::EdgeInsets::symmetric(8, 0),
        ui::Text(std::to_string(args.index + 1) + "/" + std::to_string(args.count),
                 {.style = ui::TextStyle{.fontSize = 12, .color = kWhite.withOpacity(0.7)},
                  .key = ui::Key("viewer-position")}))));
  }
  for (auto& action : args.actions) actions.push_back(std::move(action));
  return ui::AppBar(
      {.title = ui::Text(args.title, {.style = ui::TextStyle{.fontSize = 13,
                                                             .fontWeight = ui::FontWeight::normal,
                                                             .color = kWhite},
                                      .maxLines = 1,
                                      .ellipsis = true}),
       .actions = std::move(actions),
       .background = kBlack});
}

ui::WidgetPtr GalleryPager(GalleryPagerArgs args) {
  // Each page takes the pager's size, whatever its content: a photo sized by its fit must not
  // size the page it is fitted into.
  auto pager = ui::LayoutBuilder([args](ui::BuildContext&, ui::Size size) {
    ui::Widgets pages;
    pages.reserve(args.count);
    for (int i = 0; i < args.count; ++i) {
      // The other pages are empty boxes that keep their places, so the page count and positions
      // stay right for swiping.
      auto page = i == args.index ? args.page(i) : ui::SizedBox();
      // The caller supplies the key, so a page can be tied to its file even when a removal shifts
      // the positions.
      pages.push_back(
          ui::make<ui::KeyedSubtree>(ui::SizedBox(size.width, size.height, page), args.pageKey(i)));
    }
    return ui::PageView({.pages = std::move(pages),
                         .controller = args.controller,
                         .swipe = !args.locked,
                         .onPageChanged = args.onSettled});
  });
  // The pager is the bottom layer; the arrows are added after it and so lie on top.
  ui::Widgets layers = {ui::PositionedFill(
      ui::GestureDetector({.child = pager, .onTap = args.onTap, .key = ui::Key("viewer-pager")}))};
  // An arrow is there only when a neighbour exists on its side. Index 0 of 3 has just the right
  // one, and a single file has neither.
  if (args.arrows && args.index > 0) {
    layers.push_back(ui::Positioned({.child = ui::Center(arrow(true, [go = args.onGo] { go(-1); })),
                                     .left = 8.0,
                                     .top = 0.0,
                                     .bottom = 0.0}));
  }
  if (args.arrows && args.index < args.count - 1) {
    layers.push_back(ui::Positioned({.child = ui::Center(arrow(false, [go = args.onGo] { go(1); })),
                                     .top = 0.0,
                                     .right = 8.0,
                                     .bottom = 0.0}));
  }
  return ui::Stack({.children = std::move(layers), .expand = true});
}

ui::KeyResult galleryKey(const ui::KeyEvent& event, const GalleryKeys& keys) {
  // Repeats and releases of the arrow keys are claimed without a step, so holding a key moves one
  // page and the event goes no further. For other keys they are left to whoever listens next.
  if (event.kind != ui::KeyEventKind::down) {
    bool ours = event.key == ui::LogicalKey::arrowLeft || event.key == ui::LogicalKey::arrowRight;
    return ours ? ui::KeyResult::handled : ui::KeyResult::ignored;
  }
  // A key listed here counts as handled even when its callback finds nothing to do, such as a step
  // past the last page.
  switch (event.key) {
    case ui::LogicalKey::arrowLeft:
      keys.go(-1);
      return ui::KeyResult::handled;
    case ui::LogicalKey::arrowRight:
      keys.go(1);
      return ui::KeyResult::handled;
    case ui::LogicalKey::escape:
      keys.close();
      return ui::KeyResult::handled;
    case ui::LogicalKey::del:
    case ui::LogicalKey::f8:
      keys.remove();
      return ui::KeyResult::handled;
    default:
      return ui::KeyResult::ignored;
  }
}

}  // namespace app
