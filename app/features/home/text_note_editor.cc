/*
 * Pushes a page with a file name field and a text field, and completes the caller's task through a
 * typed close handle. Saving closes the page with a note built from both fields; leaving goes
 * through a blocked pop, which asks for confirmation when there is text to lose and then dismisses
 * the handle. The two controllers in the state hold what was typed, and build, save and leave read
 * them directly.
 */
#include "app/features/home/text_note_editor.h"

#include "app/core/util/text.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class TextNoteEditorScreen : public ui::StatefulWidget {
 public:
  explicit TextNoteEditorScreen(ui::Close<TextNote> close) : close_(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  const ui::Close<TextNote>& close() const { return close_; }

 private:
  ui::Close<TextNote> close_;
};

class TextNoteEditorState : public ui::State<TextNoteEditorScreen> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // Tested on a trimmed copy, so " \n\t " counts as empty, while the note keeps the text
    // untrimmed. The text field's onChanged calls an empty setState so that this line runs again
    // after an edit.
    const bool worthSaving = !trimText(text_.text()).empty();
    // Left empty, this function disables the save button.
    std::function<void()> save;
    if (worthSaving) {
      save = [this] { widget().close()(TextNote{textNoteFileName(name_.text()), text_.text()}); };
    }
    return ui::PopScope(
        {.child = ui::Scaffold(
             {.appBar =
                  ui::AppBar({.title = ui::Text(texts.fbTextNote()),
                              .actions = {ui::IconButton({.onPressed = save,
                                                          .icon = ui::Icon({.name = "check"}),
                                                          .tooltip = texts.serversSave(),
                                                          .key = ui::Key("text-note-save")})}}),
              .body = ui::Padding(
                  ui::EdgeInsets::all(12),
                  ui::Column(ui::FlexArgs{
                      .children = {ui::TextField({.controller = &name_,
                                                  .label = texts.fbTextNoteFileName(),
                                                  .key = ui::Key("text-note-name")}),
                                   ui::SizedBox({}, 12),
                                   ui::Expanded(ui::TextField(
                                       {.controller = &text_,
                                        .hint = texts.fbTextNoteHint(),
                                        .keyboard = ui::KeyboardKind::multiline,
                                        .maxLines = std::nullopt,
                                        .autofocus = true,
                                        .onChanged = [this](
                                                         const std::string&) { setState([] {}); },
                                        .key = ui::Key("text-note-text")}))}}))}),
         .canPop = false,
         .onPopInvoked = [this](bool didPop) {
           // With canPop false a back request arrives here with didPop false. Closing through the
           // handle may report didPop true, and must not raise the question again.
           if (!didPop) ui::spawnFor(*this, [this](ui::SafeContext c) { return leave(c); });
         }});
  }

 private:
  ui::Task<void> leave(ui::SafeContext c) {
    if (!trimText(text_.text()).empty()) {
      const auto& texts = c.texts<AppLocalizations>();
      auto sure =
          c.confirm({.title = texts.fbTextNoteDiscard(), .cancelLabel = texts.miscCancel()});
      // Declining keeps the page and both fields as they are, so the user can go on typing.
      if (!co_await std::move(sure)) co_return;
    }
    widget().close().dismiss();
  }

  // A suggested name the user may overwrite; textNoteFileName cleans whatever stands here at the
  // time of saving.
  ui::TextEditingController name_{captureFileName("txt")};
  ui::TextEditingController text_;
};

std::unique_ptr<ui::StateBase> TextNoteEditorScreen::createState() const {
  return std::make_unique<TextNoteEditorState>();
}

}  // namespace

ui::Task<std::optional<TextNote>> composeTextNote(ui::SafeContext screen) {
  return screen.pushPage<TextNote>([](ui::BuildContext&, const ui::Close<TextNote>& close) {
    return ui::make<TextNoteEditorScreen>(close);
  });
}

}  // namespace app
