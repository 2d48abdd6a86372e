/*
 * Carries files into and out of the app as file URIs through two stateful widgets. The drop side
 * turns incoming URIs into paths and runs the owner's callback as a task tied to its state. The
 * drag side works in two steps: a request starts an asynchronous search for the path, and the
 * answer is published by rebuilding with new URIs and a raised counter.
 */
#include "app/features/fileserver/viewers/file_drag_drop.h"

#include <filesystem>

#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"

namespace app {

namespace {

class DropTarget : public ui::StatefulWidget {
 public:
  DropTarget(std::function<ui::Task<void>(std::vector<std::string>)> onDrop, ui::WidgetPtr content)
      : onDrop(std::move(onDrop)), content(std::move(content)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::function<ui::Task<void>(std::vector<std::string>)> onDrop;
  ui::WidgetPtr content;
};

class DropTargetState : public ui::State<DropTarget> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    // The content is the lowest layer, and the highlight is added above it only while a drag
    // hovers.
    ui::Widgets layers{ui::PositionedFill(widget().content)};
    if (highlighted_) {
      const ui::Color primary = ui::Theme::of(context).colorScheme.primary;
      layers.push_back(ui::PositionedFill(ui::Box({.color = primary.withOpacity(0.12),
                                                   .borderWidth = 2,
                                                   .borderColor = primary,
                                                   .key = ui::Key("drop-highlight")})));
    }
    return ui::DropRegion(
        {.child = ui::Stack({.children = std::move(layers), .expand = true}),
         .onEnter = [this](ui::Offset) { highlight(true); },
         .onLeave = [this] { highlight(false); },
         .onDrop = [this](const std::vector<std::string>& uris, ui::Offset) { dropped(uris); }});
  }

 private:
  void highlight(bool on) {
    // Repeated enter or leave events with the same state cause no rebuild.
    if (on != highlighted_) setState([this, on] { highlighted_ = on; });
  }

  void dropped(const std::vector<std::string>& uris) {
    // The highlight goes out before the paths are looked at, so a drop with nothing usable clears
    // it too.
    highlight(false);
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
      if (auto path = pathOfFileUri(uri)) paths.push_back(std::move(*path));
    }
    if (paths.empty()) return;
    // The paths are captured by value, because `uris` is only a reference to the caller's list.
    ui::spawnFor(*this, [this, paths](ui::SafeContext) -> ui::Task<void> {
      auto handled = widget().onDrop(paths);
      co_await std::move(handled);
    });
  }

  bool highlighted_ = false;
};

std::unique_ptr<ui::StateBase> DropTarget::createState() const {
  return std::make_unique<DropTargetState>();
}

class DragSourceWidget : public ui::StatefulWidget {
 public:
  // The base class is initialised before the member, so the key is read before `args` is moved
  // from.
  explicit DragSourceWidget(FileDragSourceArgs args)
      : ui::StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  FileDragSourceArgs args;
};

class DragSourceState : public ui::State<DragSourceWidget> {
 public:
  ui::WidgetPtr build(ui::BuildContext&) override {
    const auto& a = widget().args;
    // A disabled entry is its bare content, with no drag source around it.
    if (!a.enabled) return a.content;
    return ui::DragSource({.child = a.content,
                           .uris = uris_,
                           .move = !a.isFolder,
                           .onRequested = [this] { supply(); },
                           .ready = ready_});
  }

 private:
  void supply() {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      std::optional<std::string> path;
      // A provider that throws leaves `path` empty and so ends like one that found nothing: the
      // list is cleared and the counter still rises.
      try {
        auto asked = widget().args.pathProvider();
        path = co_await std::move(asked);
      } catch (const std::exception&) {
        // No drag.
      }
      // With an error code these checks do not throw, so a failed lookup still reaches the
      // `setState` below.
      std::error_code error;
      const bool folder = widget().args.isFolder;
      // What lies at the path must match the entry's kind: a directory under a file entry, or a
      // file under a folder entry, yields no URI.
      bool there = path && !path->empty() &&
                   (folder ? std::filesystem::is_directory(*path, error)
                           : std::filesystem::exists(*path, error) &&
                                 !std::filesystem::is_directory(*path, error));
      setState([this, &path, there] {
        // Cleared first, so that the file of an earlier drag is not offered again when this
        // request finds nothing.
        uris_.clear();
        if (there) uris_.push_back(fileUri(std::filesystem::absolute(*path).string()));
        // Raised for a failed request too. The URI list may be the same as before, but the number
        // differs, so each answer can be told from the last.
        ++ready_;
      });
    });
  }

  std::vector<std::string> uris_;
  int ready_ = 0;
};

std::unique_ptr<ui::StateBase> DragSourceWidget::createState() const {
  return std::make_unique<DragSourceState>();
}

}  // namespace

ui::WidgetPtr FileDropTarget(std::function<ui::Task<void>(std::vector<std::string>)> onDrop,
                             ui::WidgetPtr content) {
  return std::make_shared<DropTarget>(std::move(onDrop), std::move(content));
}

ui::WidgetPtr FileDragSource(FileDragSourceArgs args) {
  return std::make_shared<DragSourceWidget>(std::move(args));
}

}  // namespace app
