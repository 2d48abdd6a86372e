// Text kinds: plain and rich text as labels, and text fields.

#include <algorithm>

#include "ui/gtk/box_node.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/text_style.h"
#include "ui/gtk/theme_css.h"

namespace ui::gtk {

namespace {

// The factor of the nearest "textScale" above, unless the node sets its own.
double textScaleOf(const RNode& node) {
  // The node's own value replaces the factors above and is not multiplied with them. The same
  // holds in the loop, which stops at the nearest: a factor of 2 inside one of 1.5 gives 2.
  if (auto own = optionalDouble(node.props, "textScale")) return *own;
  for (const RNode* p = node.parent; p; p = p->parent) {
    if (p->kind == "textScale") return p->props.getDouble("factor", 1);
  }
  return 1;
}

// Both settings are needed: xalign moves the text as a block within the label, while justify lines
// up wrapped lines with each other.
void alignLabel(GtkLabel* label, const std::string& align) {
  float x = align == "center" ? 0.5f : align == "end" ? 1.0f : 0.0f;
  gtk_label_set_xalign(label, x);
  gtk_label_set_justify(label, align == "center"    ? GTK_JUSTIFY_CENTER
                               : align == "end"     ? GTK_JUSTIFY_RIGHT
                               : align == "justify" ? GTK_JUSTIFY_FILL
                                                    : GTK_JUSTIFY_LEFT);
}

// Lines and ellipsis as the core asks: wrapping text, cut after maxLines with an ellipsis.
void limitLines(GtkLabel* label, const render::Props& props) {
  // A missing or zero maxLines means no limit, which GTK expects as -1.
  int maxLines = int(props.getInt("maxLines", 0));
  gtk_label_set_lines(label, maxLines > 0 ? maxLines : -1);
  // A single line is cut with an ellipsis even when none was asked for.
  bool cut = maxLines > 0 && (props.getBool("ellipsis") || maxLines == 1);
  gtk_label_set_ellipsize(label, cut ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
}

// The part shared by plain and rich text. It sets alignment, limits and wrapping and leaves text
// and style to refresh, which runs on each update and again at measuring when the text scale above
// has changed.
class Label : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    label_ = GTK_LABEL(own(gtk_label_new(nullptr)));
    gtk_label_set_line_wrap(label_, TRUE);
    gtk_label_set_line_wrap_mode(label_, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(label_, 0);
    gtk_label_set_yalign(label_, 0);
    gtk_widget_show(GTK_WIDGET(label_));
    // The window's style sheet reaches a label once it sits in the window, after a first
    // measure: a size kept from before would be too small for the font it then gets.
    connect(label_, "style-updated", G_CALLBACK(+[](Label* self) { self->invalidateLayout(); }),
            true);
  }
  GtkWidget* widget() const override { return GTK_WIDGET(label_); }
  void update(const std::set<std::string>& changed) override {
    if (changed.count("textAlign")) alignLabel(label_, props.getString("textAlign"));
    if (changed.count("maxLines") || changed.count("ellipsis")) limitLines(label_, props);
    if (changed.count("selectable")) gtk_label_set_selectable(label_, props.getBool("selectable"));
    refresh(changed);
  }

 protected:
  // Takes the names of changed properties. For "style" an implementation must apply the present
  // scale and store it in scale_; otherwise sizeFor would find a difference and refresh at each
  // measure.
  virtual void refresh(const std::set<std::string>& changed) = 0;
  Size sizeFor(const Constraints& c) override {
    // A "textScale" node above can change without this node getting an update, so the factor is
    // compared here, before the size is taken with the old font.
    if (textScaleOf(*this) != scale_) refresh({"style"});
    // A control's label wraps between words only: "Canc-el" reads as two words.
    bool control = parent && (parent->kind == "button" || parent->kind == "menuItem" ||
                              parent->kind == "chip");
    // Set before measuring, since the wrap mode decides how narrow the label can get.
    gtk_label_set_line_wrap_mode(label_, control ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
    return measureWidget(widget(), c);
  }

  GtkLabel* label_ = nullptr;
  // The factor last applied. Zero stands for none yet, so that an ordinary factor differs from it
  // at first.
  double scale_ = 0;
};

class Text final : public Label {
 public:
  using Label::Label;

 protected:
  void refresh(const std::set<std::string>& changed) override {
    if (changed.count("text")) {
      std::string text = props.getString("text");
      // Setting the same text again would make GTK lay out the label for nothing.
      if (text != gtk_label_get_text(label_)) gtk_label_set_text(label_, text.c_str());
    }
    if (changed.count("style") || changed.count("textScale")) {
      scale_ = textScaleOf(*this);
      const Value* style = props.find("style");
      PangoAttrList* attrs = styleAttributes(style ? *style : Value(), scale_);
      gtk_label_set_attributes(label_, attrs);
      // The label keeps a reference of its own to the list, so the one held here is released.
      pango_attr_list_unref(attrs);
    }
  }
};

class RichText final : public Label {
 public:
  using Label::Label;
  // Links carry their span's index as the address. A tap sends that number to the core, which
  // decides what it means.
  void create() override {
    Label::create();
    // Without the last argument that other connections pass, the handler gets the signal's own
    // arguments, the address among them, and the node last.
    connect(label_, "activate-link",
            G_CALLBACK(+[](GtkLabel*, const char* uri, gpointer self) -> gboolean {
              auto* node = static_cast<RichText*>(self);
              node->renderer.send(*node, EventKind::linkTap, Value(std::int64_t(std::atoll(uri))));
              // TRUE tells GTK that the link is handled; otherwise it would try to open the number
              // as an address.
              return TRUE;
            }));
  }

 protected:
  // Rebuilds the whole markup when spans, style or scale change: one outer span with the base
  // style, and in it one span for each entry, whose own style wins over the base.
  void refresh(const std::set<std::string>& changed) override {
    if (!changed.count("spans") && !changed.count("style") && !changed.count("textScale")) return;
    scale_ = textScaleOf(*this);
    const Value* base = props.find("style");
    std::string markup = styleSpan(base ? *base : Value(), scale_);
    const Value* spans = props.find("spans");
    if (spans && spans->isList()) {
      // Counts every entry, links or not, so that it matches the position in the core's list: a
      // plain span followed by a link gives the link address "1".
      std::int64_t index = 0;
      for (const Value& span : spans->asList()) {
        const Value* text = span.isMap() ? span.find(Value("text")) : nullptr;
        const Value* style = span.isMap() ? span.find(Value("style")) : nullptr;
        const Value* link = span.isMap() ? span.find(Value("link")) : nullptr;
        // Escaping keeps characters such as < and & in the text from being read as markup. An
        // entry without a text gives an empty piece and still takes up an index.
        char* escaped =
            g_markup_escape_text(text && text->isString() ? text->asString().c_str() : "", -1);
        std::string piece = styleSpan(style ? *style : Value(), scale_) + escaped + "</span>";
        g_free(escaped);
        if (link && link->isBool() && link->asBool()) {
          piece = "<a href=\"" + std::to_string(index) + "\">" + piece + "</a>";
        }
        markup += piece;
        ++index;
      }
    }
    // Closes the base span opened before the loop.
    markup += "</span>";
    gtk_label_set_markup(label_, markup.c_str());
  }
};

// An outlined or filled field around a GTK entry (or a text view for several lines), with its
// label above, helper or error text below and the prefix and suffix children beside it.
class TextField final : public BoxNode {
 public:
  using BoxNode::BoxNode;

  // Chooses the editor once for the node's life, so the properties must be there already. An entry
  // is made just when maxLines is 1 and the keyboard is not "multiline"; a missing maxLines counts
  // as 0 and gives a text view.
  void create() override {
    BoxNode::create();
    int maxLines = int(props.getInt("maxLines", 0));
    multiline_ = props.getString("keyboard") == "multiline" || maxLines != 1;
    if (multiline_) {
      view_ = GTK_TEXT_VIEW(gtk_text_view_new());
      gtk_text_view_set_wrap_mode(view_, GTK_WRAP_WORD_CHAR);
      gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(view_)), "bare");
      scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
      // Text wraps, so there is no sideways scrolling. The vertical bar comes into play once
      // maxLines caps the height.
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER,
                                     GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(scroller_), GTK_WIDGET(view_));
      gtk_widget_show_all(scroller_);
      editor_ = GTK_WIDGET(view_);
      // The text lives in the buffer, so its signal is the one to follow.
      connect(gtk_text_view_get_buffer(view_), "changed",
              G_CALLBACK(+[](TextField* self) { self->edited(); }), true);
    } else {
      entry_ = GTK_ENTRY(gtk_entry_new());
      gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(entry_)), "bare");
      gtk_widget_show(GTK_WIDGET(entry_));
      editor_ = GTK_WIDGET(entry_);
      connect(entry_, "changed", G_CALLBACK(+[](TextField* self) { self->edited(); }), true);
      // Return in a single-line field submits the whole text. The text view has no such handler,
      // as Return starts a new line there.
      connect(entry_, "activate", G_CALLBACK(+[](TextField* self) {
                self->renderer.send(*self, EventKind::submitted, Value(self->text()));
              }),
              true);
    }
    // The redraw is needed because the outline's colour and width depend on the focus. FALSE lets
    // GTK's own focus handling go on.
    connect(editor_, "focus-in-event", G_CALLBACK(+[](TextField* self) -> gboolean {
              self->renderer.userFocused(*self);
              gtk_widget_queue_draw(self->box_);
              return FALSE;
            }),
            true);
    connect(editor_, "focus-out-event", G_CALLBACK(+[](TextField* self) -> gboolean {
              gtk_widget_queue_draw(self->box_);
              return FALSE;
            }),
            true);
    label_ = GTK_LABEL(gtk_label_new(nullptr));
    note_ = GTK_LABEL(gtk_label_new(nullptr));
    hint_ = GTK_LABEL(gtk_label_new(nullptr));
    // These belong to the field and are no child nodes; update decides which of them are visible.
    for (GtkLabel* l : {label_, note_, hint_}) {
      gtk_label_set_xalign(l, 0);
      gtk_label_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    }
    setWidgetCss(GTK_WIDGET(label_), "label { font-size: 12px; }");
    setWidgetCss(GTK_WIDGET(note_), "label { font-size: 12px; }");
  }

  GtkWidget* focusWidget() const override { return editor_; }

  // The hint comes after the editor, so that it is drawn over it.
  void childrenChanged() override {
    // A text view sits inside its scrolled window, so that window is hosted in its place.
    hostChildren(children, {multiline_ ? scroller_ : editor_, GTK_WIDGET(hint_), GTK_WIDGET(label_),
                            GTK_WIDGET(note_)});
  }

  void update(const std::set<std::string>& changed) override {
    // While an edit of the user is still pending, the core's text may be older than what has been
    // typed and would overwrite it.
    if (changed.count("text") && !renderer.editPending(*this, "text"))
      setText(props.getString("text"));
    if (changed.count("label")) {
      gtk_label_set_text(label_, props.getString("label").c_str());
      gtk_widget_set_visible(GTK_WIDGET(label_), !props.getString("label").empty());
    }
    // An error takes the place of the helper text. Both names are checked, so that the helper
    // returns when the error goes.
    if (changed.count("error") || changed.count("helper")) {
      bool error = props.find("error") != nullptr;
      std::string note = error ? props.getString("error") : props.getString("helper");
      gtk_label_set_text(note_, note.c_str());
      // The layout and the outline reserve room for the note by its visibility, so an empty one
      // must be hidden.
      gtk_widget_set_visible(GTK_WIDGET(note_), !note.empty());
      GdkRGBA c = toRgba(error ? palette().error : palette().onSurfaceVariant);
      char css[96];
      // The channels run from 0 to 1 and CSS wants them from 0 to 255; the alpha stays a fraction.
      std::snprintf(css, sizeof css, "label { font-size: 12px; color: rgba(%d,%d,%d,%.2f); }",
                    int(c.red * 255), int(c.green * 255), int(c.blue * 255), c.alpha);
      setWidgetCss(GTK_WIDGET(note_), css);
    }
    if (changed.count("enabled")) gtk_widget_set_sensitive(editor_, enabled());
    if (changed.count("style")) {
      const Value* style = props.find("style");
      PangoAttrList* attrs = styleAttributes(style ? *style : Value());
      if (entry_) gtk_entry_set_attributes(entry_, attrs);
      pango_attr_list_unref(attrs);
    }
    if (changed.count("hint")) {
      gtk_label_set_text(hint_, props.getString("hint").c_str());
      GdkRGBA c = toRgba(palette().onSurfaceVariant);
      char css[64];
      std::snprintf(css, sizeof css, "label { color: rgba(%d,%d,%d,%.2f); }", int(c.red * 255),
                    int(c.green * 255), int(c.blue * 255), c.alpha);
      setWidgetCss(GTK_WIDGET(hint_), css);
    }
    // Comes after text and hint are set, as it depends on both.
    showHint();
    if (entry_) {
      if (changed.count("obscure") || changed.count("keyboard")) {
        std::string keyboard = props.getString("keyboard");
        // Either the property or the password keyboard hides the characters.
        gtk_entry_set_visibility(entry_, !props.getBool("obscure") && keyboard != "password");
        // The purpose advises on-screen keyboards and input methods; it does not restrict what can
        // be typed.
        GtkInputPurpose purpose = keyboard == "number"     ? GTK_INPUT_PURPOSE_NUMBER
                                  : keyboard == "email"    ? GTK_INPUT_PURPOSE_EMAIL
                                  : keyboard == "url"      ? GTK_INPUT_PURPOSE_URL
                                  : keyboard == "phone"    ? GTK_INPUT_PURPOSE_PHONE
                                  : keyboard == "password" ? GTK_INPUT_PURPOSE_PASSWORD
                                                           : GTK_INPUT_PURPOSE_FREE_FORM;
        gtk_entry_set_input_purpose(entry_, purpose);
      }
      if (changed.count("readOnly"))
        gtk_editable_set_editable(GTK_EDITABLE(entry_), !props.getBool("readOnly"));
    } else if (changed.count("readOnly")) {
      gtk_text_view_set_editable(view_, !props.getBool("readOnly"));
    }
    gtk_widget_queue_draw(box_);
  }

 protected:
  // Zero for several lines, whose height the layout works out from the text.
  double fieldHeight() const {
    if (multiline_) return 0;
    return props.getBool("dense") ? 40 : 48;
  }
  // Room for the label: 16 for its line and 2 below it, or nothing when it is hidden.
  double top() const { return gtk_widget_get_visible(GTK_WIDGET(label_)) ? 18 : 0; }

  // Stacks label, field and note. The prefix and suffix are measured first, each within a third of
  // the width, and the editor gets what they leave.
  Size layout(const Constraints& c, bool place) override {
    double width = c.boundedWidth() ? c.maxWidth : 240;
    RNode* prefix = child("prefixIcon");
    RNode* suffix = child("suffix");
    Constraints side{0, width / 3, 0, 48};
    Size pre = prefix ? prefix->measure(side) : Size{};
    Size suf = suffix ? suffix->measure(side) : Size{};
    // At a width of 300 with a prefix of 24 and a suffix of 40, left is 44 and right 56, which
    // leaves the editor 200.
    double left = 12 + (prefix ? pre.width + 8 : 0);
    double right = 12 + (suffix ? suf.width + 4 : 0);
    double editorWidth = std::max(20.0, width - left - right);
    double height = fieldHeight();
    if (multiline_) {
      int minW, natW, minH, natH;
      gtk_widget_get_preferred_width(editor_, &minW, &natW);
      gtk_widget_get_preferred_height_for_width(editor_, int(editorWidth), &minH, &natH);
      // Measures one letter in the editor's own font to get the height of a line, which turns
      // minLines and maxLines into pixels.
      PangoLayout* probe = gtk_widget_create_pango_layout(editor_, "X");
      int lw, lh;
      pango_layout_get_pixel_size(probe, &lw, &lh);
      g_object_unref(probe);
      double minLines = double(std::max<std::int64_t>(1, props.getInt("minLines", 1)));
      std::int64_t maxLines = props.getInt("maxLines", 0);
      // With lines of 18, minLines 2, maxLines 3 and text needing 90, this gives 90, cut to 54
      // below. With the padding the field is then 78 high; more text scrolls.
      double lines = std::max(minLines * lh, double(natH));
      if (maxLines > 0) lines = std::min(lines, double(maxLines * lh));
      // Twelve above and twelve below the text; the placing further down takes off the same
      // amounts.
      height = lines + 24;
    }
    // A gap of 4 and a line of 16. drawBackground subtracts the same 20, so the two must change
    // together.
    double noteHeight = gtk_widget_get_visible(GTK_WIDGET(note_)) ? 20 : 0;
    Size size = c.constrain({width, top() + height + noteHeight});
    if (!place) return size;
    double y = top();
    if (top() > 0) placeWidget(GTK_WIDGET(label_), {4, 0, width - 8, 16});
    if (prefix) this->place(prefix, {12, y + (height - pre.height) / 2, pre.width, pre.height});
    if (suffix)
      this->place(suffix,
                  {width - 4 - suf.width, y + (height - suf.height) / 2, suf.width, suf.height});
    if (multiline_) {
      placeWidget(scroller_, {left, y + 12, editorWidth, height - 24});
      // The hint gets its own height at the top, so that it lies on the first line and not in the
      // middle of a tall field.
      int minH, natH;
      gtk_widget_get_preferred_height(GTK_WIDGET(hint_), &minH, &natH);
      placeWidget(GTK_WIDGET(hint_), {left, y + 12, editorWidth, double(natH)});
    } else {
      int minH, natH;
      gtk_widget_get_preferred_height(editor_, &minH, &natH);
      // Entry and hint share one rectangle, which puts the hint where typed text will appear. An
      // entry 22 high in a field of 48 starts 13 below the field's top.
      Rect editor{left, y + (height - natH) / 2, editorWidth, double(natH)};
      placeWidget(editor_, editor);
      placeWidget(GTK_WIDGET(hint_), editor);
    }
    if (noteHeight > 0) placeWidget(GTK_WIDGET(note_), {12, y + height + 4, width - 24, 16});
    return size;
  }

  void drawBackground(cairo_t* cr, Size size) override {
    Rect field{
        1, top() + 1, size.width - 2,
        (multiline_ ? size.height - top() - (gtk_widget_get_visible(GTK_WIDGET(note_)) ? 20 : 0)
                    : fieldHeight()) -
            2};
    bool focused = gtk_widget_has_focus(editor_);
    bool error = props.find("error") != nullptr;
    // An error's colour wins over the focus; the focus still shows in the thicker line.
    std::uint32_t line = error ? palette().error : focused ? palette().primary : palette().outline;
    std::string decoration = props.getString("decoration");
    if (decoration == "none") return;
    if (decoration == "filled") {
      setSource(cr, palette().surfaceContainerHighest);
      roundedRect(cr, field, 4);
      cairo_fill(cr);
      setSource(cr, line);
      // A filled field has no outline, just a line along its bottom edge.
      cairo_rectangle(cr, field.x, field.bottom() - (focused ? 2 : 1), field.width,
                      focused ? 2 : 1);
      cairo_fill(cr);
      return;
    }
    setSource(cr, line);
    cairo_set_line_width(cr, focused ? 2 : 1);
    roundedRect(cr, field, 4);
    cairo_stroke(cr);
  }

 private:
  // An entry lends its text, which is copied into the string; a buffer hands out a new one, which
  // must be freed.
  std::string text() const {
    if (entry_) return gtk_entry_get_text(entry_);
    GtkTextBuffer* b = gtk_text_view_get_buffer(view_);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(b, &start, &end);
    char* t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
    std::string s = t;
    g_free(t);
    return s;
  }
  // GTK hides an entry's placeholder while it has the focus, and a text view has none: the
  // hint is a label of its own over the empty editor, seen whether focused or not.
  void showHint() {
    gtk_widget_set_visible(GTK_WIDGET(hint_), !props.getString("hint").empty() && text().empty());
  }
  void setText(const std::string& value) {
    // Returns early when nothing changes, so that the cursor and the selection stay as they are.
    if (value == text()) return;
    // GTK emits "changed" during the calls below. The flag keeps edited from sending the core's
    // own text back as an edit of the user.
    setting_ = true;
    if (entry_) {
      // Replacing the text moves the cursor, so its position is put back, limited to the new
      // length: 5 becomes 3 for "abc". Positions count characters, not bytes, hence g_utf8_strlen.
      int position = gtk_editable_get_position(GTK_EDITABLE(entry_));
      gtk_entry_set_text(entry_, value.c_str());
      gtk_editable_set_position(GTK_EDITABLE(entry_),
                                std::min<int>(position, int(g_utf8_strlen(value.c_str(), -1))));
    } else {
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(view_), value.c_str(), -1);
    }
    setting_ = false;
    showHint();
  }
  // Runs for changes by the user and by setText alike. The hint follows both; just the user's go
  // to the core.
  void edited() {
    showHint();
    if (setting_) return;
    renderer.sendEdit(*this, "text", EventKind::changed, Value(text()));
    // A field of several lines may need another height after an edit.
    gtk_widget_queue_resize(box_);
  }

  bool multiline_ = false;
  bool setting_ = false;
  // After create one of entry_ and view_ is set and the other stays null; the methods tell the two
  // forms apart by that or by multiline_.
  GtkEntry* entry_ = nullptr;
  GtkTextView* view_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  // Points to the entry or the text view, whichever was made, for what both share: focus,
  // sensitivity and measuring.
  GtkWidget* editor_ = nullptr;
  GtkLabel* label_ = nullptr;
  GtkLabel* note_ = nullptr;
  GtkLabel* hint_ = nullptr;
};

}  // namespace

// Gives null for a kind that is not a text kind.
std::unique_ptr<RNode> makeTextNode(Renderer& r, const render::Node& n) {
  if (n.kind == "text") return std::make_unique<Text>(r, n);
  if (n.kind == "richText") return std::make_unique<RichText>(r, n);
  if (n.kind == "textField") return std::make_unique<TextField>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
