// Controls: buttons and chips, switches, checkboxes and radios, list tiles, dropdowns,
// segmented buttons, sliders, expandable tiles, pull-to-refresh, and the frame's navigation
// rail, tab bar and pager. A toggle shows the core's value: a click asks the core and the
// control keeps showing the old value until the core sends the new one.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/gtk/box_node.h"
#include "ui/gtk/icon_font.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/theme_css.h"

namespace ui::gtk {

namespace {

// Splits the colour as 0xAARRGGBB and scales the alpha byte to the 0 to 1 that CSS expects:
// 0xFF4F8DF7 has red 79, green 141, blue 247 and alpha 1.
std::string cssColor(std::uint32_t argb) {
  char b[48];
  std::snprintf(b, sizeof b, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                argb & 0xFF, ((argb >> 24) & 0xFF) / 255.0);
  return b;
}

// Swaps one style class for another; an empty name stands for no class on that side. The old class
// goes first, so passing the same name twice leaves it set.
void setClass(GtkWidget* w, const std::string& previous, const std::string& next) {
  GtkStyleContext* context = gtk_widget_get_style_context(w);
  if (!previous.empty()) gtk_style_context_remove_class(context, previous.c_str());
  if (!next.empty()) gtk_style_context_add_class(context, next.c_str());
}

// Reports the user's focus on `widget` to the core. A click does not move the focus: the
// core moves it, by keys or by request, as a text field keeps it while a button is clicked.
void reportFocus(GtkWidget* widget, RNode* node) {
  gtk_widget_set_focus_on_click(widget, FALSE);
  // With the last argument true the handler gets the node first instead of the widget. Returning
  // FALSE lets GTK carry on with its own handling of the focus.
  node->connect(widget, "focus-in-event", G_CALLBACK(+[](RNode* n) -> gboolean {
                  n->renderer.userFocused(*n);
                  return FALSE;
                }),
                true);
}

// The wheel over a value control scrolls the page around it, unless the control holds the
// keyboard focus: turning the wheel to move down a form never changes what it passes over.
void wheelScrollsPage(GtkWidget* control, RNode* node) {
  // FALSE leaves the wheel to the focused control. Otherwise the event is handed to the nearest
  // scrolled window above, and TRUE keeps the control from changing its value, also when no such
  // window is found.
  node->connect(control, "scroll-event",
                G_CALLBACK(+[](GtkWidget* widget, GdkEvent* event, gpointer) -> gboolean {
                  if (gtk_widget_has_focus(widget)) return FALSE;
                  for (GtkWidget* p = gtk_widget_get_parent(widget); p;
                       p = gtk_widget_get_parent(p)) {
                    // gtk_widget_event() needs a realized widget, so a scrolled window without one
                    // is passed over.
                    if (GTK_IS_SCROLLED_WINDOW(p) && gtk_widget_get_realized(p)) {
                      gtk_widget_event(p, event);
                      break;
                    }
                  }
                  return TRUE;
                }));
}

// A GTK button that holds the node's children and reports its clicks as taps. A long press
// around it (a change-server action, say) is reached with the mouse too: held for the long
// press's time, the button gives up its click and the node around it hears the long press.
class ButtonNode : public RNode {
 public:
  using RNode::RNode;
  // The timer holds a bare pointer to this node and must not fire after it is gone.
  ~ButtonNode() override {
    if (longTimer_) g_source_remove(longTimer_);
  }
  // Two widgets with two roles: widget() is the button, which the parent places, and host() is the
  // box inside it, which takes the child nodes.
  void create() override {
    button_ = own(gtk_button_new());
    content_ = newBox();
    gtk_widget_show(content_);
    gtk_container_add(GTK_CONTAINER(button_), content_);
    gtk_widget_show(button_);
    connect(button_, "clicked", G_CALLBACK(+[](ButtonNode* self) {
              if (self->wants(EventKind::tap)) self->renderer.send(*self, EventKind::tap);
            }),
            true);
    // FALSE lets the button see the press as well, so that GTK still makes the click. The release
    // handler, in contrast, may stop the event after a long press.
    connect(button_, "button-press-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
              static_cast<ButtonNode*>(data)->pressed(*e);
              return FALSE;
            }));
    connect(button_, "button-release-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
              return static_cast<ButtonNode*>(data)->released(*e);
            }));
    reportFocus(button_, this);
  }
  GtkWidget* widget() const override { return button_; }
  GtkWidget* host() const override { return content_; }

 protected:
  GtkWidget* button_ = nullptr;
  GtkWidget* content_ = nullptr;

 private:
  // Finds the nearest ancestor that listens for long presses and is enabled. Without one,
  // pressed() starts no timer and the button behaves as a plain GTK button.
  RNode* longPressTaker() const {
    for (RNode* n = parent; n; n = n->parent) {
      if (n->wants(EventKind::longPressStart) && n->enabled()) return n;
    }
    return nullptr;
  }
  void pressed(const GdkEventButton& e) {
    // A double click also delivers GDK_2BUTTON_PRESS, which is left out here so that it does not
    // start the timer again.
    if (e.button != GDK_BUTTON_PRIMARY || e.type != GDK_BUTTON_PRESS || !longPressTaker()) return;
    // The event's position is relative to the button; adding the button's origin gives window
    // coordinates. Both the start and the end of the long press are sent with this one position.
    Offset origin = renderer.windowOffset(button_);
    at_ = {origin.x + e.x, origin.y + e.y};
    // At most one timer may run: the id of a forgotten one would be lost, and nothing could stop
    // it.
    if (longTimer_) g_source_remove(longTimer_);
    longTimer_ = g_timeout_add(kLongPressMs, &ButtonNode::longPressed, this);
  }
  static gboolean longPressed(gpointer data) {
    auto* self = static_cast<ButtonNode*>(data);
    // Returning G_SOURCE_REMOVE ends the timer, so its id is cleared first; otherwise released()
    // or the destructor would remove a source that no longer exists.
    self->longTimer_ = 0;
    // Looked up again, as the tree may have changed since the press.
    RNode* taker = self->longPressTaker();
    if (!taker) return G_SOURCE_REMOVE;
    // Insensitive for a moment, the button drops the press: no click follows the release.
    gtk_widget_set_sensitive(self->button_, FALSE);
    // Goes back to what the node says, not simply to TRUE, so that a button disabled in the
    // meantime stays disabled.
    gtk_widget_set_sensitive(self->button_, self->enabled());
    // Keeps the id and not the pointer: the node may be removed before the mouse button comes up,
    // and released() then finds nothing and sends no end.
    self->longTaker_ = taker->id;
    self->renderer.send(*taker, EventKind::longPressStart, {}, self->at_);
    return G_SOURCE_REMOVE;
  }
  // Ends the press in one of two ways. Before the time is up it stops the timer and returns FALSE,
  // so the button makes its click; after a long press it tells the taker that the press has ended
  // and keeps the release to itself.
  gboolean released(const GdkEventButton& e) {
    if (e.button != GDK_BUTTON_PRIMARY) return FALSE;
    if (longTimer_) g_source_remove(std::exchange(longTimer_, 0));
    if (!longTaker_) return FALSE;
    if (RNode* taker = renderer.find(std::exchange(longTaker_, 0))) {
      renderer.send(*taker, EventKind::longPressEnd, {}, at_);
    }
    return TRUE;
  }

  guint longTimer_ = 0;
  // The node that was sent longPressStart and is still owed a longPressEnd; 0 when there is none.
  render::NodeId longTaker_ = 0;
  Offset at_;
};

// Its content is laid out in a row: icon, then label.
class Button final : public ButtonNode {
 public:
  using ButtonNode::ButtonNode;
  // The last variant is remembered in `variant_`, since its class has to be taken off when another
  // one comes.
  void update(const std::set<std::string>& changed) override {
    if (changed.count("variant")) {
      std::string variant = props.getString("variant");
      setClass(button_, variant_, variant);
      variant_ = variant;
    }
    if (changed.count("style")) {
      // The rule is built anew from whichever of the two colours can be read. With neither, an
      // empty string is passed, so that a style taken away does not leave its old colours behind.
      std::string css;
      if (const Value* style = props.find("style"); style && style->isMap()) {
        if (const Value* bg = style->find(Value("background")); bg && colorValue(*bg)) {
          css += "background-color: " + cssColor(*colorValue(*bg)) + ";";
        }
        if (const Value* fg = style->find(Value("foreground")); fg && colorValue(*fg)) {
          css += "color: " + cssColor(*colorValue(*fg)) + ";";
        }
      }
      setWidgetCss(button_, css.empty() ? "" : "button {" + css + "}");
    }
  }

 protected:
  // Measures the row and, only when `place` is set, positions the children, centring the two as a
  // group. An icon 24 wide and a label 60 wide need 24 + 8 + 60 = 92; in a button held to 120 the
  // icon starts at (120 - 92) / 2 = 14 and the label at 14 + 24 + 8 = 46.
  Size layout(const Constraints& c, bool place) override {
    RNode* icon = child("icon");
    RNode* label = child("label");
    Constraints loose = c.loosen();
    Size i = icon ? icon->measure(loose) : Size{};
    double gap = icon && label ? 8 : 0;
    // The label gets the width that the icon and the gap leave over, never less than 0.
    Size l = label ? label->measure({0, std::max(0.0, c.maxWidth - i.width - gap), 0, c.maxHeight})
                   : Size{};
    Size size = c.constrain({i.width + gap + l.width, std::max(i.height, l.height)});
    if (place) {
      double x = (size.width - i.width - gap - l.width) / 2;
      if (icon) this->place(icon, {x, (size.height - i.height) / 2, i.width, i.height});
      if (label)
        this->place(label, {x + i.width + gap, (size.height - l.height) / 2, l.width, l.height});
    }
    return size;
  }

 private:
  std::string variant_;
};

// A button with an avatar before its label, taking clicks, long presses and focus from ButtonNode.
// Unlike Button it packs its content from the left edge: after an avatar 24 wide the label starts
// at 24 + 8 = 32, however wide the chip is.
class Chip final : public ButtonNode {
 public:
  using ButtonNode::ButtonNode;
  void create() override {
    ButtonNode::create();
    setClass(button_, "", "chip");
  }

 protected:
  Size layout(const Constraints& c, bool place) override {
    RNode* avatar = child("avatar");
    RNode* label = child("label");
    Size a = avatar ? avatar->measure(c.loosen()) : Size{};
    double gap = avatar && label ? 8 : 0;
    Size l = label ? label->measure(c.loosen()) : Size{};
    Size size = c.constrain({a.width + gap + l.width, std::max(a.height, l.height)});
    if (place) {
      if (avatar) this->place(avatar, {0, (size.height - a.height) / 2, a.width, a.height});
      if (label)
        this->place(label, {a.width + gap, (size.height - l.height) / 2, l.width, l.height});
    }
    return size;
  }
};

// A GTK switch that follows the core's `value`. `setting_` tells the node's own changes from the
// user's, since GTK emits the same signal for both.
class Switch final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    switch_ = GTK_SWITCH(own(gtk_switch_new()));
    gtk_widget_set_valign(GTK_WIDGET(switch_), GTK_ALIGN_CENTER);
    gtk_widget_show(GTK_WIDGET(switch_));
    connect(switch_, "state-set",
            G_CALLBACK(+[](GtkSwitch*, gboolean state, gpointer data) -> gboolean {
              auto* self = static_cast<Switch*>(data);
              // For a change made by show(), FALSE lets GTK's default handler go on and apply the
              // state.
              if (self->setting_) return FALSE;
              self->renderer.send(*self, EventKind::changed, Value(bool(state)));
              // The click has already moved the switch, so it is put back to the core's value.
              // TRUE then stops the default handler, which would otherwise apply the state the
              // user asked for.
              self->show();
              return TRUE;
            }));
    reportFocus(GTK_WIDGET(switch_), this);
  }
  GtkWidget* widget() const override { return GTK_WIDGET(switch_); }
  void update(const std::set<std::string>& changed) override {
    if (changed.count("value")) show();
  }

 private:
  // Sets both the position of the knob and the state behind it, which GTK keeps apart, so the two
  // never disagree after an update.
  void show() {
    setting_ = true;
    bool value = props.getBool("value");
    gtk_switch_set_active(switch_, value);
    gtk_switch_set_state(switch_, value);
    setting_ = false;
  }
  GtkSwitch* switch_ = nullptr;
  bool setting_ = false;
};

// Checkboxes and radios in one class, as both are GTK toggle buttons. A checkbox sends the value
// it was asked to take; a radio sends a tap when picked, and the core decides what that selects.
class Check final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    radio_ = kind == "radio";
    if (radio_) {
      // GTK never turns off the active member of a group: an unseen second member takes the
      // activity whenever this radio shows no selection.
      none_ = GTK_TOGGLE_BUTTON(gtk_radio_button_new(nullptr));
      // The hidden radio is in no container, so this node holds the reference itself and drops it
      // in the destructor.
      g_object_ref_sink(none_);
      button_ = GTK_TOGGLE_BUTTON(own(gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(none_))));
    } else {
      button_ = GTK_TOGGLE_BUTTON(own(gtk_check_button_new()));
    }
    gtk_widget_show(GTK_WIDGET(button_));
    connect(button_, "toggled", G_CALLBACK(+[](Check* self) {
              if (self->setting_) return;
              bool active = gtk_toggle_button_get_active(self->button_);
              if (self->radio_) {
                // Only turning on counts as a choice for a radio.
                if (active && self->wants(EventKind::tap))
                  self->renderer.send(*self, EventKind::tap);
              } else {
                self->renderer.send(*self, EventKind::changed, Value(active));
              }
              // GTK has already toggled the button; this returns it to the core's value until an
              // update brings a new one.
              self->show();
            }),
            true);
    reportFocus(GTK_WIDGET(button_), this);
    show();
  }
  ~Check() override {
    if (none_) g_object_unref(none_);
  }
  GtkWidget* widget() const override { return GTK_WIDGET(button_); }
  void update(const std::set<std::string>& changed) override {
    if (changed.count("value") || changed.count("selected")) show();
  }

 private:
  void show() {
    setting_ = true;
    if (radio_) {
      // Exactly one of the pair is active, so turning on the hidden one is what turns the visible
      // one off.
      gtk_toggle_button_set_active(props.getBool("selected") ? button_ : none_, TRUE);
    } else {
      const Value* v = props.find("value");
      // A missing or null value is the third state, drawn as inconsistent. The button is inactive
      // underneath, so a click on it asks for true.
      bool third = !v || v->isNull();
      gtk_toggle_button_set_inconsistent(button_, third);
      gtk_toggle_button_set_active(button_, !third && v->isBool() && v->asBool());
    }
    setting_ = false;
  }
  GtkToggleButton* button_ = nullptr;
  GtkToggleButton* none_ = nullptr;
  bool radio_ = false;
  bool setting_ = false;
};

// Leading, title over subtitle, trailing; tapped through the view's gestures.
class ListTile final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  // The tile has no GTK control of its own, so its box is made focusable for the keyboard to reach
  // it.
  void create() override {
    BoxNode::create();
    gtk_widget_set_can_focus(box_, TRUE);
    reportFocus(box_, this);
  }
  void childrenChanged() override {
    BoxNode::childrenChanged();
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Both classes come off before one goes on, because a child may have moved to another slot
      // since the last call. `slots` runs parallel to `children`.
      GtkStyleContext* context = gtk_widget_get_style_context(children[i]->widget());
      gtk_style_context_remove_class(context, "tile-title");
      gtk_style_context_remove_class(context, "tile-subtitle");
      if (slots[i] == "title") gtk_style_context_add_class(context, "tile-title");
      if (slots[i] == "subtitle") gtk_style_context_add_class(context, "tile-subtitle");
    }
  }

 protected:
  // Sizes the two sides first and gives the texts the rest. With 400 of width, padding of 16 left
  // and 24 right, a leading 24 wide and no trailing, the text starts at 16 + 24 + 16 = 56 and is
  // 400 - 56 - 24 = 320 wide. Without a width limit the tile takes 320.
  Size layout(const Constraints& c, bool place) override {
    EdgeInsets pad = props.find("contentPadding") ? insetsProp(props, "contentPadding")
                                                  : EdgeInsets{16, 0, 24, 0};
    RNode* leading = child("leading");
    RNode* title = child("title");
    RNode* subtitle = child("subtitle");
    RNode* trailing = child("trailing");
    double width = c.boundedWidth() ? c.maxWidth : 320;
    // Neither side may take more than half of the width, so a wide trailing cannot claim the whole
    // row.
    Constraints side{0, width / 2, 0, kUnbounded};
    Size l = leading ? leading->measure(side) : Size{};
    Size t = trailing ? trailing->measure(side) : Size{};
    double left = pad.left + (leading ? l.width + 16 : 0);
    double right = pad.right + (trailing ? t.width + 16 : 0);
    double textWidth = std::max(0.0, width - left - right);
    Size ti = title ? title->measure({0, textWidth, 0, kUnbounded}) : Size{};
    Size su = subtitle ? subtitle->measure({0, textWidth, 0, kUnbounded}) : Size{};
    bool dense = props.getBool("dense");
    // The least height depends on density and on the number of lines; taller texts or sides push
    // the tile beyond it, each with 16 to spare.
    double minHeight = subtitle ? (dense ? 64 : 72) : (dense ? 48 : 56);
    double height = std::max({minHeight, ti.height + su.height + 16 + pad.top + pad.bottom,
                              l.height + 16, t.height + 16});
    Size size = c.constrain({width, height});
    if (!place) return size;
    // Title and subtitle are centred as one block: 20 and 16 high in a tile of 72, they start at
    // (72 - 36) / 2 = 18 and 18 + 20 = 38.
    double textTop = (size.height - ti.height - su.height) / 2;
    if (leading) this->place(leading, {pad.left, (size.height - l.height) / 2, l.width, l.height});
    if (title) this->place(title, {left, textTop, textWidth, ti.height});
    if (subtitle) this->place(subtitle, {left, textTop + ti.height, textWidth, su.height});
    if (trailing)
      this->place(trailing, {size.width - pad.right - t.width, (size.height - t.height) / 2,
                             t.width, t.height});
    return size;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    if (!props.getBool("selected")) return;
    fillAll(cr, size, palette().secondaryContainer);
  }
  void drawForeground(cairo_t* cr, Size size) override { drawFocusRing(box_, cr, size, 4); }
};

// A combo box with an optional small label above it. Rows are known by their index, both in
// `selected` and in the event sent to the core, so the list has to keep the same order and count
// as `items`.
class Dropdown final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void create() override {
    BoxNode::create();
    combo_ = GTK_COMBO_BOX_TEXT(gtk_combo_box_text_new());
    gtk_widget_show(GTK_WIDGET(combo_));
    label_ = GTK_LABEL(gtk_label_new(nullptr));
    gtk_label_set_xalign(label_, 0);
    setWidgetCss(GTK_WIDGET(label_), "label { font-size: 12px; }");
    connect(combo_, "changed", G_CALLBACK(+[](Dropdown* self) {
              // Filling the list and show() also emit this signal; `setting_` keeps those from
              // being sent as the user's choice.
              if (self->setting_) return;
              int index = gtk_combo_box_get_active(GTK_COMBO_BOX(self->combo_));
              // GTK gives -1 when no row is active, which is no choice to report.
              if (index >= 0) self->renderer.send(*self, EventKind::changed, Value(index));
              self->show();
            }),
            true);
    reportFocus(GTK_WIDGET(combo_), this);
    wheelScrollsPage(GTK_WIDGET(combo_), this);
  }
  // The focus belongs to the combo box and not to the box around it.
  GtkWidget* focusWidget() const override { return GTK_WIDGET(combo_); }
  void childrenChanged() override { hostChildren({}, {GTK_WIDGET(label_), GTK_WIDGET(combo_)}); }
  void update(const std::set<std::string>& changed) override {
    if (changed.count("items")) {
      // Clearing the list drops the active row, which emits "changed"; the guard keeps that from
      // the core.
      setting_ = true;
      gtk_combo_box_text_remove_all(combo_);
      if (const Value* items = props.find("items"); items && items->isList()) {
        for (const Value& item : items->asList()) {
          // An item that is not a string still gets an empty row, so that the indexes after it
          // stay right.
          gtk_combo_box_text_append_text(combo_, item.isString() ? item.asString().c_str() : "");
        }
      }
      setting_ = false;
    }
    if (changed.count("label")) {
      gtk_label_set_text(label_, props.getString("label").c_str());
      gtk_widget_set_visible(GTK_WIDGET(label_), !props.getString("label").empty());
    }
    // Runs on every update, as refilling the list has lost the selection.
    show();
  }

 protected:
  // A visible label takes 18 off the top: 16 for itself and 2 of space. With a dense combo box 34
  // high the whole is 18 + 40 = 58, and the combo box is stretched over the lower 40.
  Size layout(const Constraints& c, bool place) override {
    double top = gtk_widget_get_visible(GTK_WIDGET(label_)) ? 18 : 0;
    Size combo = measureWidget(GTK_WIDGET(combo_), c.deflate({0, top, 0, 0}));
    Size size = c.constrain(
        {combo.width, top + std::max(combo.height, props.getBool("dense") ? 40.0 : 48.0)});
    if (place) {
      if (top > 0) placeWidget(GTK_WIDGET(label_), {4, 0, size.width - 4, 16});
      placeWidget(GTK_WIDGET(combo_), {0, top, size.width, size.height - top});
    }
    return size;
  }

 private:
  void show() {
    setting_ = true;
    // Without a `selected` prop the index is -1, which GTK shows as no selection.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo_), int(props.getInt("selected", -1)));
    setting_ = false;
  }
  GtkComboBoxText* combo_ = nullptr;
  GtkLabel* label_ = nullptr;
  bool setting_ = false;
};

// A row of GTK toggle buttons for segmented buttons and tab bars.
class ToggleRow final : public RNode {
 public:
  using RNode::RNode;
  // A tab bar shares its width evenly among the tabs; segments keep their own widths.
  void create() override {
    row_ = own(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    setClass(row_, "", kind == "tabBar" ? "tabs" : "segmented");
    if (kind == "tabBar") gtk_box_set_homogeneous(GTK_BOX(row_), TRUE);
    gtk_widget_show(row_);
  }
  GtkWidget* widget() const override { return row_; }
  void update(const std::set<std::string>& changed) override {
    const char* list = kind == "tabBar" ? "tabs" : "segments";
    if (changed.count(list)) rebuild(list);
    // Needed after each rebuild, since new buttons start switched off, and not only when
    // `selected` changes.
    show();
  }

 protected:
  Size sizeFor(const Constraints& c) override {
    Size s = measureWidget(row_, c);
    // A tab bar fills the width it is offered and is 48 high, where the constraints allow;
    // segments take their natural size.
    if (kind == "tabBar") s = c.constrain({c.boundedWidth() ? c.maxWidth : s.width, 48});
    return s;
  }

 private:
  // Replaces all the buttons, as items carry no identity by which to match old ones. Without a
  // list the row is left empty.
  void rebuild(const char* list) {
    for (GtkWidget* b : buttons_) gtk_widget_destroy(b);
    buttons_.clear();
    const Value* items = props.find(list);
    if (!items || !items->isList()) return;
    for (const Value& item : items->asList()) {
      std::string label = item.isString() ? item.asString() : "";
      std::string icon;
      // An item is either a plain string, used as the label, or a map with an optional label and
      // icon. Anything else makes a blank button, which keeps the later indexes in step with the
      // core's.
      if (item.isMap()) {
        if (const Value* l = item.find(Value("label")); l && l->isString()) label = l->asString();
        if (const Value* i = item.find(Value("icon")); i && i->isString()) icon = i->asString();
      }
      GtkWidget* button = gtk_toggle_button_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
      gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
      if (!icon.empty()) {
        GtkWidget* glyph = gtk_label_new(icon.c_str());
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_family_new(kIconFont));
        pango_attr_list_insert(attrs, pango_attr_size_new_absolute(18 * PANGO_SCALE));
        gtk_label_set_attributes(GTK_LABEL(glyph), attrs);
        pango_attr_list_unref(attrs);
        gtk_container_add(GTK_CONTAINER(box), glyph);
      }
      gtk_container_add(GTK_CONTAINER(box), gtk_label_new(label.c_str()));
      gtk_container_add(GTK_CONTAINER(button), box);
      gtk_widget_show_all(button);
      gtk_box_pack_start(GTK_BOX(row_), button, kind == "tabBar", TRUE, 0);
      // The handler goes with the button when new items replace the buttons.
      g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) {
                         auto* self = static_cast<ToggleRow*>(data);
                         if (self->setting_) return;
                         // The position is looked up at the time of the click and is what the core
                         // receives. The event does not say whether the button went on or off: the
                         // core works that out from its own selection.
                         auto it =
                             std::find(self->buttons_.begin(), self->buttons_.end(), GTK_WIDGET(b));
                         self->renderer.send(*self, EventKind::changed,
                                             Value(std::int64_t(it - self->buttons_.begin())));
                         self->show();
                       }),
                       this);
      buttons_.push_back(button);
    }
  }
  // Accepts one index or a list of them, so single and multiple selection share this code. An
  // index without a button matches nothing. Each button is set on its own, as plain toggle buttons
  // do not exclude each other.
  void show() {
    setting_ = true;
    std::vector<std::int64_t> selected;
    if (const Value* s = props.find("selected")) {
      if (s->isInt()) selected.push_back(s->asInt());
      if (s->isList()) {
        for (const Value& v : s->asList()) {
          if (v.isInt()) selected.push_back(v.asInt());
        }
      }
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      bool on = std::find(selected.begin(), selected.end(), std::int64_t(i)) != selected.end();
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons_[i]), on);
    }
    setting_ = false;
  }
  GtkWidget* row_ = nullptr;
  std::vector<GtkWidget*> buttons_;
  bool setting_ = false;
};

// A GTK scale over the core's `min`, `max` and `value`. While the user drags, each change goes out
// as an edit, framed by changeStart on the press and changeEnd on the release. Unlike the toggles
// it is not put back after a change: the thumb stays where the user moved it.
class Slider final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    scale_ = GTK_SCALE(own(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.01)));
    gtk_scale_set_draw_value(scale_, FALSE);
    gtk_widget_show(GTK_WIDGET(scale_));
    connect(scale_, "value-changed", G_CALLBACK(+[](Slider* self) {
              if (self->setting_) return;
              self->renderer.sendEdit(*self, "value", EventKind::changed, Value(self->value()));
            }),
            true);
    connect(scale_, "button-press-event", G_CALLBACK(+[](Slider* self) -> gboolean {
              self->renderer.send(*self, EventKind::changeStart, Value(self->value()));
              // FALSE lets the scale handle the press too, without which it could not be dragged.
              return FALSE;
            }),
            true);
    connect(scale_, "button-release-event", G_CALLBACK(+[](Slider* self) -> gboolean {
              self->renderer.send(*self, EventKind::changeEnd, Value(self->value()));
              return FALSE;
            }),
            true);
    reportFocus(GTK_WIDGET(scale_), this);
    wheelScrollsPage(GTK_WIDGET(scale_), this);
  }
  GtkWidget* widget() const override { return GTK_WIDGET(scale_); }
  void update(const std::set<std::string>& changed) override {
    // A new range can clamp the value and so emit "value-changed"; the guard keeps this from going
    // out as an edit.
    setting_ = true;
    double min = props.getDouble("min", 0), max = props.getDouble("max", 1);
    // An empty or reversed range is widened to a length of 1, so the scale always has somewhere to
    // move and the step stays above 0.
    if (max <= min) max = min + 1;
    gtk_range_set_range(GTK_RANGE(scale_), min, max);
    std::int64_t divisions = props.getInt("divisions", 0);
    // One key press moves by one division, or by a hundredth of the range when there are none: 0
    // to 10 with 5 divisions steps by 2. A page is ten such steps.
    double step = divisions > 0 ? (max - min) / double(divisions) : (max - min) / 100;
    gtk_range_set_increments(GTK_RANGE(scale_), step, step * 10);
    gtk_range_set_round_digits(GTK_RANGE(scale_), divisions > 0 ? 0 : -1);
    // While an edit is pending, the core's value may be older than the thumb's position and would
    // pull it back under the user's hand.
    if (changed.count("value") && !renderer.editPending(*this, "value")) {
      gtk_range_set_value(GTK_RANGE(scale_), props.getDouble("value"));
    }
    setting_ = false;
  }

 protected:
  Size sizeFor(const Constraints& c) override {
    Size s = measureWidget(GTK_WIDGET(scale_), c);
    // Fills the width on offer, or takes 200 when there is no limit, and is at least 40 high where
    // the constraints allow.
    return c.constrain({c.boundedWidth() ? c.maxWidth : 200, std::max(s.height, 40.0)});
  }

 private:
  // The value as the core should see it, snapped to the nearest division counted from `min`. From
  // 0 to 10 with 4 divisions the step is 2.5, so 6 becomes round(2.4) * 2.5 = 5. Without divisions
  // it is the scale's own value.
  double value() const {
    double v = gtk_range_get_value(GTK_RANGE(scale_));
    std::int64_t divisions = props.getInt("divisions", 0);
    double min = props.getDouble("min", 0), max = props.getDouble("max", 1);
    if (divisions > 0 && max > min) {
      double step = (max - min) / double(divisions);
      v = min + std::round((v - min) / step) * step;
    }
    return v;
  }
  GtkScale* scale_ = nullptr;
  bool setting_ = false;
};

// A header like a list tile's, with the nodes of the `children` slot stacked below at full width.
// The `expanded` prop only chooses the arrow: the layout shows whatever children the core has put
// in the slot.
class ExpansionTile final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    double width = c.boundedWidth() ? c.maxWidth : 320;
    RNode* leading = child("leading");
    RNode* title = child("title");
    RNode* subtitle = child("subtitle");
    Size l = leading ? leading->measure({0, width / 2, 0, kUnbounded}) : Size{};
    double left = 16 + (leading ? l.width + 16 : 0);
    // 56 is kept free on the right for the arrow, which is drawn and is not a child: 48 from the
    // edge and 40 wide. At a width of 320 with a leading 24 wide, the text starts at 56 and gets
    // 320 - 56 - 56 = 208.
    double textWidth = std::max(0.0, width - left - 56);
    Size t = title ? title->measure({0, textWidth, 0, kUnbounded}) : Size{};
    Size s = subtitle ? subtitle->measure({0, textWidth, 0, kUnbounded}) : Size{};
    // Kept in a member because drawForeground() centres the arrow on the header alone, not on the
    // whole open tile.
    header_ = std::max(subtitle ? 72.0 : 56.0, t.height + s.height + 16);
    double y = header_;
    std::vector<std::pair<RNode*, Size>> below;
    for (RNode* ch : childrenIn("children")) {
      Size cs = ch->measure({width, width, 0, kUnbounded});
      // The sizes are kept for the placing pass, which then need not measure the children again.
      below.push_back({ch, cs});
      y += cs.height;
    }
    Size size = c.constrain({width, y});
    if (!place) return size;
    double top = (header_ - t.height - s.height) / 2;
    if (leading) this->place(leading, {16, (header_ - l.height) / 2, l.width, l.height});
    if (title) this->place(title, {left, top, textWidth, t.height});
    if (subtitle) this->place(subtitle, {left, top + t.height, textWidth, s.height});
    y = header_;
    for (auto& [node, cs] : below) {
      this->place(node, {0, y, width, cs.height});
      y += cs.height;
    }
    return size;
  }
  void drawForeground(cairo_t* cr, Size size) override {
    const char* arrow = props.getBool("expanded") ? "expand_less" : "expand_more";
    drawIcon(cr, arrow, 24, palette().onSurfaceVariant, {size.width - 48, 0, 40, header_});
  }

 private:
  double header_ = 56;
};

// Pull-to-refresh: an overshoot at the top of the scrolling body asks for a refresh; a
// spinner shows while it runs.
class Refresh final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void childrenChanged() override {
    BoxNode::childrenChanged();
    for (RNode* ch : children) {
      // childrenChanged() runs again and again with the same body; without this check each run
      // would add a handler, and one pull would send several refreshes.
      if (!ch->scrolls() || connected_ == ch->widget()) continue;
      connected_ = ch->widget();
      connect(connected_, "edge-overshot",
              G_CALLBACK(+[](GtkScrolledWindow*, GtkPositionType pos, gpointer data) {
                auto* self = static_cast<Refresh*>(data);
                // The signal also comes from the other edges. While a refresh is running, another
                // pull asks for nothing.
                if (pos == GTK_POS_TOP && !self->props.getBool("refreshing")) {
                  self->renderer.send(*self, EventKind::refresh);
                }
              }));
    }
  }
  // Painted over the body, which keeps its place: a disc of radius 20 centred 32 below the top,
  // with three quarters of a ring on it.
  void drawForeground(cairo_t* cr, Size size) override {
    if (!props.getBool("refreshing")) return;
    setSource(cr, palette().surfaceContainerHigh);
    cairo_arc(cr, size.width / 2, 32, 20, 0, 2 * M_PI);
    cairo_fill(cr);
    setSource(cr, palette().primary);
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, size.width / 2, 32, 11, 0, 1.5 * M_PI);
    cairo_stroke(cr);
  }

 private:
  GtkWidget* connected_ = nullptr;
};

class NavigationRail final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  void drawBackground(cairo_t* cr, Size size) override {
    fillAll(cr, size, colorProp(props, "background").value_or(palette().surface));
  }
  // The rail's size depends only on its props and constraints, so children are measured only when
  // they are placed. A leading 56 high puts the first destination at 8 + 56 + 8 = 72; if that is
  // 64 high, the next one starts at 72 + 64 + 4 = 140.
  Size layout(const Constraints& c, bool place) override {
    bool extended = props.getBool("extended");
    double width = extended ? 256 : props.getDouble("minWidth", 80);
    Size size = c.constrain({width, c.boundedHeight() ? c.maxHeight : 400});
    if (!place) return size;
    double y = 8;
    if (RNode* leading = child("leading")) {
      Size l = leading->measure({0, width, 0, kUnbounded});
      this->place(leading, {(width - l.width) / 2, y, l.width, l.height});
      y += l.height + 8;
    }
    for (RNode* d : childrenIn("destination")) {
      // A tight width makes each destination span the rail, so that its pill and label centre on
      // the rail's middle.
      Size ds = d->measure({width, width, 0, kUnbounded});
      this->place(d, {0, y, width, ds.height});
      y += ds.height + 4;
    }
    return size;
  }
};

// One destination of a navigation rail, drawn by the rail's rules: icon in a pill when
// selected, label below (or beside it when the rail is extended).
class Destination final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void create() override {
    BoxNode::create();
    gtk_widget_set_can_focus(box_, TRUE);
    reportFocus(box_, this);
  }

 protected:
  // The rail this destination sits in, or null under another parent; it then counts as not
  // extended and shows its label.
  const RNode* rail() const {
    return parent && parent->kind == "navigationRail" ? parent : nullptr;
  }
  bool extended() const { return rail() && rail()->props.getBool("extended"); }
  // An extended rail shows labels whatever its `labelType` says; otherwise "selected" limits them
  // to the chosen destination.
  bool showLabel() const {
    std::string type = rail() ? rail()->props.getString("labelType") : "all";
    return extended() || type == "all" || (type == "selected" && props.getBool("selected"));
  }
  // Has no child nodes to place: icon and label are painted, so only the height varies. It is 64
  // with a label under the icon and 56 otherwise, and these heights must leave room for the fixed
  // offsets used in drawBackground().
  Size layout(const Constraints& c, bool) override {
    double width = c.boundedWidth() ? c.maxWidth : 80;
    return c.constrain({width, extended() ? 56.0 : showLabel() ? 64.0 : 56.0});
  }
  void drawBackground(cairo_t* cr, Size size) override {
    bool selected = props.getBool("selected");
    // A selected destination without a `selectedIcon` falls back on its ordinary icon.
    std::string icon = selected && !props.getString("selectedIcon").empty()
                           ? props.getString("selectedIcon")
                           : props.getString("icon");
    std::uint32_t fg = selected ? palette().onSecondaryContainer : palette().onSurfaceVariant;
    // In a rail 80 wide the pill starts at (80 - 56) / 2 = 12. In an extended one it spans the
    // row; the icon's box starts at 12 + 8 = 20 and the label at 20 + 40 + 4 = 64.
    Rect pill =
        extended() ? Rect{12, 4, size.width - 24, 48} : Rect{(size.width - 56) / 2, 4, 56, 32};
    if (selected) {
      setSource(cr, palette().secondaryContainer);
      roundedRect(cr, pill, 16);
      cairo_fill(cr);
    }
    Rect iconBox = extended() ? Rect{pill.x + 8, pill.y, 40, pill.height} : pill;
    drawIcon(cr, icon, 24, fg, iconBox);
    if (!showLabel()) return;
    PangoLayout* layout = gtk_widget_create_pango_layout(box_, props.getString("label").c_str());
    PangoFontDescription* font = pango_font_description_from_string(extended() ? "14px" : "12px");
    pango_font_description_set_weight(font, selected ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_MEDIUM);
    pango_layout_set_font_description(layout, font);
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Below the icon the label lies outside the pill, on the rail's own surface, and so needs
    // another colour when selected than inside the pill.
    setSource(cr, selected && !extended() ? palette().onSurface : fg);
    if (extended()) {
      cairo_move_to(cr, iconBox.right() + 4, pill.y + (pill.height - h) / 2);
    } else {
      cairo_move_to(cr, (size.width - w) / 2, pill.bottom() + 4);
    }
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the font description, so both are freed here.
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  void drawForeground(cairo_t* cr, Size size) override { drawFocusRing(box_, cr, size, 16); }
};

// Shows one of its pages; the others stay built, out of sight.
class Pager final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  // Takes all the space offered and gives it to the page in `page` alone; the others are neither
  // measured nor placed. An index out of range shows no page but keeps the size, so the
  // surroundings do not jump.
  Size layout(const Constraints& c, bool place) override {
    Size size = c.biggest();
    std::int64_t page = props.getInt("page", 0);
    if (page >= 0 && page < std::int64_t(children.size())) {
      RNode* shown = children[std::size_t(page)];
      Size s = shown->measure(Constraints::tight(size));
      if (place) this->place(shown, {0, 0, s.width, s.height});
    }
    return size;
  }
};

}  // namespace

// Check and ToggleRow each serve two kinds and look at `kind` again to tell them apart, so a kind
// renamed here has to be renamed there as well.
std::unique_ptr<RNode> makeControlNode(Renderer& r, const render::Node& n) {
  const std::string& k = n.kind;
  if (k == "button") return std::make_unique<Button>(r, n);
  if (k == "chip") return std::make_unique<Chip>(r, n);
  if (k == "switch") return std::make_unique<Switch>(r, n);
  if (k == "checkbox" || k == "radio") return std::make_unique<Check>(r, n);
  if (k == "listTile") return std::make_unique<ListTile>(r, n);
  if (k == "dropdown") return std::make_unique<Dropdown>(r, n);
  if (k == "segmented" || k == "tabBar") return std::make_unique<ToggleRow>(r, n);
  if (k == "slider") return std::make_unique<Slider>(r, n);
  if (k == "expansionTile") return std::make_unique<ExpansionTile>(r, n);
  if (k == "refresh") return std::make_unique<Refresh>(r, n);
  if (k == "navigationRail") return std::make_unique<NavigationRail>(r, n);
  if (k == "destination") return std::make_unique<Destination>(r, n);
  if (k == "pager") return std::make_unique<Pager>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
