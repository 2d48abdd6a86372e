#pragma once

// Text and text fields.
//
// Kinds and props:
//   "text"      text, style {fontSize, fontWeight, color, …}, textAlign, maxLines,
//               ellipsis (bool), selectable (bool), textScale (when not the window's)
//   "richText"  spans: list of {text, style, link (bool)}; event linkTap (value: span index)
//   "textField" text (edited), decoration ("outlined"|"filled"|"none"), dense, label, hint,
//               helper, error, obscure, keyboard ("text"|"number"|"email"|"url"|"phone"|
//               "multiline"|"password"), inputAction ("done"|"next"|"search"|"send"|"go"),
//               maxLength (in user-perceived characters), minLines, maxLines, filter (a
//               PCRE2 expression each typed text must match in full), readOnly, enabled; children
//               in places "prefixIcon", "suffix"; events changed (value: text), submitted (value:
//               text), focus

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/change_notifier.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/style.h"

namespace ui {

struct TextArgs {
  std::optional<TextStyle> style;
  std::optional<TextAlign> textAlign;
  std::optional<int> maxLines;
  bool ellipsis = false;
  bool selectable = false;
  Key key;
};
WidgetPtr Text(std::string text, TextArgs args = {});
inline WidgetPtr SelectableText(std::string text, TextArgs args = {}) {
  args.selectable = true;
  return Text(std::move(text), std::move(args));
}

struct TextSpan {
  std::string text;
  std::optional<TextStyle> style;
  std::function<void()> onTap;  // makes the span a link
};
WidgetPtr RichText(std::vector<TextSpan> spans, TextArgs args = {});

// The text of a field, shared between the field and the code that reads or sets it.
class TextEditingController : public ChangeNotifier {
 public:
  explicit TextEditingController(std::string text = {}) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  void setText(std::string text);
  void clear() { setText({}); }

 private:
  std::string text_;
};

enum class FieldDecoration { outlined, filled, none };
enum class KeyboardKind { text, number, email, url, phone, multiline, password };
enum class InputAction { done, next, search, send, go };

struct TextFieldArgs {
  TextEditingController* controller = nullptr;
  FocusNode* focusNode = nullptr;
  FieldDecoration decoration = FieldDecoration::outlined;
  bool dense = false;
  std::string label;
  std::string hint;
  std::string helper;
  std::optional<std::string> error;
  WidgetPtr prefixIcon;
  WidgetPtr suffix;
  bool obscure = false;
  KeyboardKind keyboard = KeyboardKind::text;
  std::optional<InputAction> inputAction;
  std::optional<int> maxLength;
  std::optional<int> minLines;
  std::optional<int> maxLines = 1;
  // Throws std::invalid_argument from TextField() when it does not compile.
  std::string filter;
  bool autofocus = false;
  bool readOnly = false;
  bool enabled = true;
  std::optional<TextStyle> style;
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmitted;
  Key key;
};
// Without a controller the field keeps its text in its own element.
WidgetPtr TextField(TextFieldArgs args);

// A text field as a tool outside it sees it (an on-screen keyboard); nothing for an element that
// is not a text field.
struct FieldView {
  std::string text;
  std::string label;
  bool obscure = false;
};
std::optional<FieldView> fieldViewOf(BuildContext& field);
// Puts `text` into the field as typing would: its length and filter rules and onChanged apply.
void typeIntoField(BuildContext& field, const std::string& text);

}  // namespace ui
