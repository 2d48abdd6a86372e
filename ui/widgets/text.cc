/*
 * Builds text, rich text and text fields, and runs the live element behind a field. That element
 * listens to a controller, given or its own, from mount to unmount. Typed text enters through
 * handleEvent, is checked against the length and the pattern, then goes to the controller and to
 * onChanged. Text set by code travels the other way, from the controller through a rebuild to the
 * "text" prop.
 */
#include "ui/widgets/text.h"

#include "ui/widgets/build_owner.h"
#include "ui/widgets/input_rules.h"

namespace ui {

namespace {

// The table must follow the order of the enumerators, as must those in the two functions below.
const char* decorationName(FieldDecoration d) {
  static const char* names[] = {"outlined", "filled", "none"};
  return names[int(d)];
}
const char* keyboardName(KeyboardKind k) {
  static const char* names[] = {"text", "number", "email", "url", "phone", "multiline", "password"};
  return names[int(k)];
}
const char* actionName(InputAction a) {
  static const char* names[] = {"done", "next", "search", "send", "go"};
  return names[int(a)];
}

void textProps(PrimitiveBuilder& b, const TextArgs& a) {
  if (a.style) b.prop("style", a.style->toValue());
  if (a.textAlign) b.prop("textAlign", name(*a.textAlign));
  if (a.maxLines) b.prop("maxLines", *a.maxLines);
  b.propIf(a.ellipsis, "ellipsis", true);
  b.propIf(a.selectable, "selectable", true);
}

// Carries the handlers and the rules that the element reads when an event comes in. The length
// limit and the filter also go out as props, but the element checks them for itself.
class TextFieldPrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
  // Not owned. Null makes the element create its own; a given one must live until the element has
  // let go of it, because detach still calls it.
  TextEditingController* controller = nullptr;
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmitted;
  std::optional<int> maxLength;
  InputPattern filter;
};

// Holds the field's own controller when the widget gives none, and keeps "text" in step with
// the controller.
class TextFieldElement : public PrimitiveElement {
 public:
  bool handleEvent(const InputEvent& event) override {
    const auto& p = field();
    if (event.kind == EventKind::changed && event.value.isString()) {
      std::string text = event.value.asString();
      // Noting the refused text as sent makes it differ from the kept one, so the next build has a
      // change to send. With "ab" kept and "abc" refused, "abc" is noted and "ab" goes out.
      if (!accepts(text)) {
        // Refused input: send the kept text back, whatever the renderer shows.
        sentProps().set("text", text);
        owner().propsChanged(this);
        markNeedsBuild();
        return true;
      }
      // The renderer already shows this text. Noting it as sent keeps the rebuild that setText
      // triggers from sending it back.
      sentProps().set("text", text);
      controller().setText(text);
      if (p.onChanged) {
        // Runs a copy, because the handler may replace the widget that holds the original while it
        // is still running.
        auto fn = p.onChanged;
        fn(text);
      }
      return true;
    }
    if (event.kind == EventKind::submitted) {
      if (p.onSubmitted) {
        auto fn = p.onSubmitted;
        // The text comes from the controller, not from the event.
        fn(controller().text());
      }
      return true;
    }
    return PrimitiveElement::handleEvent(event);
  }

  FieldView view() const {
    return {controller_->text(), props().getString("label"), props().getBool("obscure")};
  }
  // Text that breaks the rules is dropped without a call to onChanged.
  void typeFromOutside(const std::string& text) {
    if (!accepts(text)) return;
    // Unlike typing, the renderer has yet to show it: the next build sends it.
    controller().setText(text);
    // Runs even when the text is unchanged and setText did nothing.
    if (auto fn = field().onChanged) fn(text);
  }

  void mount(Element* parent, WidgetPtr widget) override {
    // Comes before the base mount, because addOwnProps reads the controller. The widget is not in
    // place yet, so field() cannot be used here.
    attach(static_cast<const TextFieldPrimitive&>(*widget).controller);
    PrimitiveElement::mount(parent, std::move(widget));
  }
  void update(WidgetPtr widget) override {
    auto* next = static_cast<const TextFieldPrimitive&>(*widget).controller;
    // Must run before the base update, while field() still gives the old widget. If both are null,
    // the field keeps its own controller and with it the typed text.
    if (next != field().controller) {
      detach();
      attach(next);
    }
    PrimitiveElement::update(std::move(widget));
  }
  void unmount() override {
    // Drops the listener first, so that a later change to a shared controller cannot reach an
    // element that is gone.
    detach();
    PrimitiveElement::unmount();
  }

 protected:
  void addOwnProps(render::Props& props) const override { props.set("text", controller_->text()); }

 private:
  const TextFieldPrimitive& field() const {
    return static_cast<const TextFieldPrimitive&>(widget());
  }
  TextEditingController& controller() { return *controller_; }
  // Measures the length with graphemeCount, not in bytes. The limit itself still passes: with
  // maxLength 5, a count of 5 is accepted and 6 refused. The pattern has to match the whole text
  // at each change, so it must also allow input that is only half typed.
  bool accepts(const std::string& text) const {
    const auto& p = field();
    if (p.maxLength && graphemeCount(text) > std::size_t(*p.maxLength)) return false;
    return p.filter.matchesWhole(text);
  }
  void attach(TextEditingController* given) {
    controller_ = given;
    if (!controller_) {
      own_ = std::make_unique<TextEditingController>();
      controller_ = own_.get();
    }
    // The callback holds `this`, so each attach needs a detach before the element is destroyed.
    listener_ = controller_->addListener([this] { markNeedsBuild(); });
  }
  void detach() {
    // Must come before own_ is reset, since controller_ may point to it. A second detach finds
    // null and skips this.
    if (controller_) controller_->removeListener(listener_);
    controller_ = nullptr;
    own_.reset();
  }

  TextEditingController* controller_ = nullptr;
  std::unique_ptr<TextEditingController> own_;
  Listenable::ListenerId listener_ = 0;
};

std::unique_ptr<Element> TextFieldPrimitive::createElement() const {
  return std::make_unique<TextFieldElement>();
}

}  // namespace

// The element class is private to these sources, so other code reads a field through here; any
// other kind of element gives nullopt.
std::optional<FieldView> fieldViewOf(BuildContext& field) {
  auto* element = dynamic_cast<TextFieldElement*>(&field);
  if (!element) return std::nullopt;
  return element->view();
}

void typeIntoField(BuildContext& field, const std::string& text) {
  if (auto* element = dynamic_cast<TextFieldElement*>(&field)) element->typeFromOutside(text);
}

WidgetPtr Text(std::string text, TextArgs args) {
  PrimitiveBuilder b("text", std::move(args.key));
  b.prop("text", std::move(text));
  textProps(b, args);
  return b;
}

WidgetPtr RichText(std::vector<TextSpan> spans, TextArgs args) {
  PrimitiveBuilder b("richText", std::move(args.key));
  List values;
  std::vector<std::function<void()>> taps;
  for (auto& span : spans) {
    Map m{{"text", span.text}};
    if (span.style) m.set("style", span.style->toValue());
    if (span.onTap) m.set("link", true);
    values.push_back(std::move(m));
    // Spans without a handler get an empty entry too, so that a span's index is also its index in
    // taps. With a plain span and then a link, a tap with value 1 runs the link and 0 does
    // nothing.
    taps.push_back(span.onTap);
  }
  b.prop("spans", std::move(values));
  textProps(b, args);
  bool links = false;
  for (auto& t : taps) links = links || bool(t);
  if (links) {
    // Copies taps, which is gone once this function returns. The index comes from the event, so
    // its type and range are checked before use.
    b.on(EventKind::linkTap, [taps](const InputEvent& e) {
      if (!e.value.isInt()) return;
      auto i = e.value.asInt();
      if (i >= 0 && i < std::int64_t(taps.size()) && taps[i]) taps[i]();
    });
  }
  return b;
}

void TextEditingController::setText(std::string text) {
  // Equal text notifies nobody, so a listener that sets the same text again does not start a loop.
  if (text == text_) return;
  text_ = std::move(text);
  notifyListeners();
}

WidgetPtr TextField(TextFieldArgs a) {
  auto p = std::make_shared<TextFieldPrimitive>("textField", std::move(a.key));
  p->controller = a.controller;
  p->onChanged = std::move(a.onChanged);
  p->onSubmitted = std::move(a.onSubmitted);
  p->maxLength = a.maxLength;
  p->filter = InputPattern(a.filter);
  p->focusNode = a.focusNode;
  p->focusable = a.enabled;
  p->autofocus = a.autofocus;
  p->textField = true;
  p->editedProp = "text";
  p->track = true;
  PrimitiveBuilder b = PrimitiveBuilder::wrap(p);
  // propIf's value is worked out even when its condition is false, hence value_or and the
  // conditional on the optionals. An error that is set but empty is still sent, because the test
  // is on the optional and not on its text.
  b.prop("decoration", decorationName(a.decoration))
      .propIf(a.dense, "dense", true)
      .propIf(!a.label.empty(), "label", a.label)
      .propIf(!a.hint.empty(), "hint", a.hint)
      .propIf(!a.helper.empty(), "helper", a.helper)
      .propIf(bool(a.error), "error", a.error.value_or(""))
      .propIf(a.obscure, "obscure", true)
      .prop("keyboard", keyboardName(a.keyboard))
      .propIf(bool(a.inputAction), "inputAction", a.inputAction ? actionName(*a.inputAction) : "")
      .propIf(bool(a.maxLength), "maxLength", a.maxLength.value_or(0))
      .propIf(bool(a.minLines), "minLines", a.minLines.value_or(0))
      .propIf(bool(a.maxLines), "maxLines", a.maxLines.value_or(0))
      .propIf(!a.filter.empty(), "filter", a.filter)
      .propIf(a.readOnly, "readOnly", true)
      .prop("enabled", a.enabled)
      .child(std::move(a.prefixIcon), "prefixIcon")
      .child(std::move(a.suffix), "suffix");
  if (a.style) b.prop("style", a.style->toValue());
  // The element handles these itself; the mask tells the renderer to send them.
  b.on(EventKind::changed, [](const InputEvent&) {
   }).on(EventKind::submitted, [](const InputEvent&) {});
  return b;
}

}  // namespace ui
