/*
 * Wraps the file in a page whose state holds both the keyboard focus and the file's lifetime. The
 * path given to WebDavPdfViewer belongs to the page from then on: dispose removes that file, so a
 * caller must not pass a document it wants to keep. Escape asks the navigator to leave the page.
 */
#include "app/features/fileserver/viewers/webdav_pdf_viewer.h"

#include <filesystem>

#include "app/features/fileserver/viewers/viewer_gallery.h"
#include "app/features/fileserver/viewers/viewer_pages.h"
#include "ui/focus/shortcuts.h"
#include "ui/router/navigator.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

class PdfScreen : public ui::StatefulWidget {
 public:
  explicit PdfScreen(std::string path) : path(std::move(path)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string path;
};

class PdfScreenState : public ui::State<PdfScreen> {
 public:
  void initState() override {
    // The request waits for the end of the frame because focus_ joins the tree only once build has
    // run.
    ui::addPostFrameCallback(*this, [this] { focus_.requestFocus(); });
  }

  // The download was only for this screen.
  void dispose() override {
    // With an error_code a failed removal is dropped here instead of throwing out of dispose.
    std::error_code ignored;
    std::filesystem::remove(widget().path, ignored);
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    return ui::focus(
        {.child = ui::Scaffold({.appBar = GalleryBar({.title = displayName(widget().path)}),
                                .body = ExternalOpenPage(widget().path),
                                .background = ui::Color(0xFF000000)}),
         .focusNode = &focus_,
         .onKeyEvent =
             [this](ui::FocusNode&, const ui::KeyEvent& event) {
               // Only the press of Escape is taken; its release and other keys pass on.
               if (event.kind != ui::KeyEventKind::down || event.key != ui::LogicalKey::escape) {
                 return ui::KeyResult::ignored;
               }
               ui::Navigator::of(context()).maybePop();
               return ui::KeyResult::handled;
             },
         .autofocus = true});
  }

 private:
  ui::FocusNode focus_{"webdav-pdf-viewer"};
};

std::unique_ptr<ui::StateBase> PdfScreen::createState() const {
  return std::make_unique<PdfScreenState>();
}

}  // namespace

ui::WidgetPtr WebDavPdfViewer(std::string path) {
  return std::make_shared<PdfScreen>(std::move(path));
}

}  // namespace app
