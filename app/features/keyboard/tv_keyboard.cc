/*
 * Shows a page of key buttons that edits a string and hands it back to whoever awaits it.
 * showTvKeyboard pushes the page with a close handle; the page's state collects the text, and Done
 * closes with it while Cancel dismisses without a value. FieldKeyboard ties this to a text field:
 * it opens the page with the field's present text and types the answer back. Text is UTF-8, so
 * deleting and masking count characters, not bytes, while the page's own character keys add one
 * byte at a time.
 */
#include "app/features/keyboard/tv_keyboard.h"

#include <cctype>
#include <memory>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/startup_services.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Letters are stored in lower case, and shift is applied when the keys are built. The first key of
// the second row takes the starting focus, so reordering the rows moves it.
const Rows kLetters{{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
                    {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"},
                    {"a", "s", "d", "f", "g", "h", "j", "k", "l"},
                    {"z", "x", "c", "v", "b", "n", "m"},
                    {"@", ".", "_", "-"}};
const Rows kSymbols{{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
                    {"@", ".", "_", "-", "+", "=", "#", "%", "&", "*"},
                    {"!", "?", ",", ";", ":", "/", "\\", "(", ")"},
                    {"$", "^", "~", "`", "'", "\"", "<", ">"}};

// Changes single-byte keys and passes longer ones through. Digits and signs have no upper case and
// stay as they are. The cast matters because toupper is undefined for negative char values.
std::string shifted(const std::string& key, bool shift) {
  if (!shift || key.size() != 1) return key;
  return std::string(1, char(std::toupper(static_cast<unsigned char>(key[0]))));
}

// Drops the last character, not the last byte of one.
void dropLastCharacter(std::string& text) {
  // On an empty text, size() - 1 below would wrap round to a huge index.
  if (text.empty()) return;
  // Walks back over continuation bytes to the byte that starts the character. For "aä", three
  // bytes long, end begins at 2, steps to 1, and the erase leaves "a".
  auto end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.erase(end);
}

// Adds one bullet for each byte that starts a character, so the three bytes of "aä" give two
// bullets.
std::string bullets(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) out += "•";
  }
  return out;
}

// The widget key is made from the visible label, so a letter's key changes with shift: "tv-key:q"
// becomes "tv-key:Q". The tests find the buttons by it.
ui::WidgetPtr key(std::string label, std::function<void()> action, bool autofocus = false,
                  bool wide = false) {
  return ui::Padding(
      {3, 3, 3, 3},
      ui::SizedBox(
          wide ? 96.0 : 48.0, 46.0,
          ui::OutlinedButton({.onPressed = std::move(action),
                              .child = ui::Text(label, {.style = ui::TextStyle{.fontSize = 18.0}}),
                              .autofocus = autofocus,
                              .key = ui::Key("tv-key:" + label)})));
}

// Carries the page's inputs; the text being edited lives in the state, and close takes the result
// back to the waiting caller.
class TvKeyboardScreen : public ui::StatefulWidget {
 public:
  TvKeyboardScreen(std::string title, std::string initial, bool secret,
                   ui::Close<std::string> close)
      : title(std::move(title)),
        initial(std::move(initial)),
        secret(secret),
        close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string title;
  std::string initial;
  bool secret;
  ui::Close<std::string> close;
};

class TvKeyboardState : public ui::State<TvKeyboardScreen> {
 public:
  // Taken over once, so rebuilds keep what has been typed since.
  void initState() override { text_ = widget().initial; }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Masking touches just this display copy; Done still returns the real text.
    std::string shown = widget().secret ? bullets(text_) : text_;
    // An empty text is shown as one blank, without the bar that otherwise marks the end: "ab"
    // shows as "ab|".
    shown = shown.empty() ? " " : shown + "|";
    ui::Widgets rows;
    const Rows& layout = symbols_ ? kSymbols : kLetters;
    for (std::size_t r = 0; r < layout.size(); ++r) {
      ui::Widgets keys;
      for (std::size_t k = 0; k < layout[r].size(); ++k) {
        // The label is captured by value, so a key types what it showed when built. type() applies
        // shift again, which leaves "Q" as "Q".
        auto label = shifted(layout[r][k], shift_);
        keys.push_back(key(
            label, [this, label] { type(label); }, r == 1 && k == 0));
      }
      rows.push_back(ui::Row(ui::FlexArgs{.children = std::move(keys),
                                          .mainAxisAlignment = ui::MainAxisAlignment::center}));
    }
    // Shift and the symbol layout are separate flags, so shift survives a switch to symbols and
    // back. The shift and layout keys name what a press leads to: "aA" while shift is on, "#+="
    // while letters show.
    rows.push_back(ui::Row(ui::FlexArgs{
        .children = {key(
                         shift_ ? "aA" : "Aa", [this] { setState([this] { shift_ = !shift_; }); },
                         false, true),
                     key(
                         symbols_ ? t.miscKeyboardLetters() : "#+=",
                         [this] { setState([this] { symbols_ = !symbols_; }); }, false, true),
                     key(
                         t.miscKeyboardSpace(), [this] { type(" "); }, false, true),
                     key(
                         "⌫", [this] { setState([this] { dropLastCharacter(text_); }); }, false,
                         true)},
        .mainAxisAlignment = ui::MainAxisAlignment::center}));
    // Both buttons below hold their own copy of the handle. Done also captures the state, so it
    // reads the text at the moment of the press, not at the last build.
    auto close = widget().close;
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(widget().title)}),
         .body = ui::Padding(
             {16, 16, 16, 16},
             ui::Column(ui::FlexArgs{
                 .children = {ui::Box({.child =
                                           ui::Text(shown, {.style = theme.textTheme.headlineSmall,
                                                            .maxLines = 1,
                                                            .ellipsis = true,
                                                            .key = ui::Key("tv-keyboard-display")}),
                                       .radius = 8,
                                       .borderWidth = 2,
                                       .borderColor = theme.colorScheme.primary,
                                       .padding = {12, 12, 12, 12}}),
                              ui::SizedBox(std::nullopt, 12.0),
                              ui::Expanded(ui::SingleChildScrollView(
                                  {.child = ui::Column(
                                       ui::FlexArgs{.children = std::move(rows), .spacing = 6})})),
                              ui::SizedBox(std::nullopt, 12.0),
                              ui::Row(ui::FlexArgs{
                                  .children = {ui::Expanded(ui::OutlinedButton(
                                                   {.onPressed = [close] { close.dismiss(); },
                                                    .child = ui::Text(t.miscCancel()),
                                                    .key = ui::Key("tv-keyboard-cancel")})),
                                               ui::SizedBox(12.0, std::nullopt),
                                               ui::Expanded(ui::FilledButton(
                                                   {.onPressed = [this, close] { close(text_); },
                                                    .child = ui::Text(t.miscDone()),
                                                    .key = ui::Key("tv-keyboard-done")}))}})},
                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch}))});
  }

 private:
  // Goes through setState so that the display is rebuilt with the new text. The space key comes
  // here too, and shift leaves a blank unchanged.
  void type(const std::string& character) {
    setState([this, character] { text_ += shifted(character, shift_); });
  }

  std::string text_;
  bool shift_ = false;
  bool symbols_ = false;
};

std::unique_ptr<ui::StateBase> TvKeyboardScreen::createState() const {
  return std::make_unique<TvKeyboardState>();
}

// Puts the page behind the general on-screen keyboard interface, for fields that know nothing of
// it.
class FieldKeyboard : public OnScreenKeyboard {
 public:
  void show(ui::BuildContext& field) override {
    // When no field view is found for this context there is nothing to edit, and no page opens.
    auto view = ui::fieldViewOf(field);
    if (!view) return;
    // Owned by the field: what comes back goes nowhere once the field is gone.
    ui::spawnFor(field, [view = *view](ui::SafeContext c) -> ui::Task<void> {
      auto typed = showTvKeyboard(c, view.text, view.obscure, view.label);
      auto text = co_await std::move(typed);
      // Cancel and back give no value and leave the field as it was. Done on an empty text gives
      // an empty string, which is a value and is passed on.
      if (text) ui::typeIntoField(c.context(), *text);
    });
  }
};

}  // namespace

// The task ends when the page closes. The page builder copies the title and the text instead of
// moving them out, so building again still finds both.
ui::Task<std::optional<std::string>> showTvKeyboard(const ui::SafeContext& context,
                                                    std::string initial, bool obscure,
                                                    std::string title) {
  return context.pushPage<std::string>(
      [title = std::move(title), initial = std::move(initial), obscure](
          ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::make<TvKeyboardScreen>(title, initial, obscure, close);
      });
}

std::shared_ptr<OnScreenKeyboard> makeOnScreenKeyboard() {
  return std::make_shared<FieldKeyboard>();
}

}  // namespace app
