/*
 * Drives a real Renderer in an offscreen GTK window with hand-written updates, and checks the
 * widgets it builds and the messages it sends. A recording core stands in for the real one and
 * numbers inputs from 1, so a test can say which edits an update had seen. The fixture's apply()
 * passes an update on and then runs the GTK main loop until layout, painting and the idle
 * rectangle report have had their turn. Node ids are chosen by each test, and the view is 800 by
 * 600, from which most expected positions follow. Every test also fails on GLib or GTK warnings,
 * which are collected and checked after teardown.
 */
#include "ui/gtk/renderer.h"

#include <gtest/gtest.h>

#include "ui/gtk/glib_complaints.h"
#include "ui/gtk/layout_pass.h"

namespace ui::gtk {
namespace {

using render::Node;
using render::Props;
using render::Update;

// Where the renderer's input goes in the test: numbered like the core numbers it.
class RecordingCore final : public Renderer::Core {
 public:
  // The number returned is the count after adding, so the first input is 1 and an inputsSeen of 0
  // means that none was seen.
  std::uint64_t input(InputEvent event) override {
    inputs.push_back(event);
    return inputs.size();
  }
  void key(KeyEvent event) override { keys.push_back(event); }
  void report(RendererReport report) override { reports.push_back(std::move(report)); }

  std::vector<InputEvent> inputs;
  std::vector<KeyEvent> keys;
  std::vector<RendererReport> reports;
};

// Builds the window, view and renderer anew for each test. The renderer holds a bare pointer to
// the view, which sets the order of teardown.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_offscreen_window_new();
    view_ = gtk_event_box_new();
    // keepKeys() hands the keyboard focus to the view, and GTK refuses it to a widget that cannot
    // take focus.
    gtk_widget_set_can_focus(view_, TRUE);  // as the program's view
    // An offscreen window takes its child's size: the view's stands for the window's.
    gtk_widget_set_size_request(view_, 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), view_);
    renderer_ = std::make_unique<Renderer>(view_, core_);
    gtk_widget_show_all(window_);
  }
  void TearDown() override {
    // The renderer goes first, since its destructor still takes its child out of the view.
    renderer_.reset();
    gtk_widget_destroy(window_);
    // Checked after both are gone, so that complaints made during destruction count as well; the
    // clearing keeps them out of the next test.
    EXPECT_EQ(glibComplaints(), "") << "GLib or GTK complained";
    glibComplaints().clear();
  }

  // With the default of 0 the core has seen no input, so any edit made earlier in the test still
  // counts as pending.
  void apply(const Update& u, std::uint64_t inputsSeen = 0) {
    renderer_->apply(u, inputsSeen);
    settle();
  }
  // Lets GTK lay out and paint.
  void settle() {
    gtk_widget_queue_resize(window_);
    // Pending events alone are not enough: GTK lays out and paints from a timed frame clock, so
    // the loop comes back 20 times with a millisecond between.
    for (int i = 0; i < 20; ++i) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(1000);
    }
  }
  GtkAllocation allocation(render::NodeId id) {
    GtkAllocation a;
    gtk_widget_get_allocation(renderer_->find(id)->widget(), &a);
    return a;
  }
  // The position relative to the view, while allocation() gives the one GTK stored, relative to
  // the widget's GDK window.
  Offset at(render::NodeId id) { return renderer_->windowOffset(renderer_->find(id)->widget()); }
  GtkEntry* showField(Props extra);

  RecordingCore core_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
};

Props props(std::initializer_list<render::Prop> p) { return Props(p); }

// Whether a label with the text is shown among the container's children.
bool labelShowing(GtkWidget* container, const char* text) {
  // A callback without captures can become a C function pointer, so the text and the result travel
  // through the data pointer.
  struct Search {
    const char* text;
    bool found = false;
  } search{text};
  // forall also visits children the container keeps as internal, which foreach would skip. It
  // looks one level down and not into nested containers.
  gtk_container_forall(
      GTK_CONTAINER(container),
      [](GtkWidget* w, gpointer data) {
        auto* s = static_cast<Search*>(data);
        // The visible flag is the label's own: a label that is hidden but still in the container
        // does not count.
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
            std::string(gtk_label_get_text(GTK_LABEL(w))) == s->text)
          s->found = true;
      },
      &search);
  return search.found;
}

TEST_F(RendererTest, FlexGivesTheExpandedChildWhatTheOthersLeave) {
  Update u;
  u.created = {
      {1,
       "flex",
       props({{"axis", "horizontal"}, {"crossAxisAlignment", "stretch"}}),
       {2, 3, 5},
       {}},
      {2, "sizedBox", props({{"width", 100.0}}), {}, {}},
      {3, "flexible", props({{"flex", 1}, {"fit", "tight"}}), {4}, {}},
      {4, "box", props({{"color", std::int64_t(0xFF00FF00)}}), {}, {}},
      {5, "sizedBox", props({{"width", 50.0}}), {}, {}},
  };
  u.root = 1;
  apply(u);
  // 800 less the fixed 100 and 50 leaves 650 for the flexible child, which its tight fit makes the
  // box fill.
  EXPECT_EQ(allocation(4).width, 650);
  EXPECT_EQ(allocation(4).height, 600);
  // The last child starts after 100 + 650.
  EXPECT_EQ(at(5).x, 750);
  // The first frame is reported from within apply(), before the idle pass can add rectangles.
  ASSERT_TRUE(std::holds_alternative<report::FirstFrame>(core_.reports.front()));
}

TEST_F(RendererTest, StackPlacesPositionedChildrenFromTheirEdges) {
  Update u;
  u.created = {
      {1, "stack", props({{"fit", "expand"}}), {2, 4}, {}},
      {2,
       "positioned",
       props({{"right", 10.0}, {"bottom", 20.0}, {"width", 30.0}, {"height", 40.0}}),
       {3},
       {}},
      {3, "box", {}, {}, {}},
      {4, "align", props({{"alignment", List{0.0, 0.0}}}), {5}, {}},
      {5, "sizedBox", props({{"width", 200.0}, {"height", 100.0}}), {}, {}},
  };
  u.root = 1;
  apply(u);
  // From the right edge: 800 - 10 - 30 = 760; from the bottom: 600 - 20 - 40 = 540.
  EXPECT_EQ(at(3).x, 760);
  EXPECT_EQ(at(3).y, 540);
  // Alignment 0, 0 is the centre, so half the free space lies before the child: (800 - 200) / 2 =
  // 300 and (600 - 100) / 2 = 250.
  EXPECT_EQ(at(5).x, 300);
  EXPECT_EQ(at(5).y, 250);
}

TEST_F(RendererTest, UpdatesChangeWidgetsInPlace) {
  Update first;
  first.created = {{1, "padding", props({{"padding", List{8.0, 8.0, 8.0, 8.0}}}), {2}, {}},
                   {2, "text", props({{"text", "one"}}), {}, {}}};
  first.root = 1;
  apply(first);
  // Kept to compare with later: the same pointer shows that the widget was changed and not
  // replaced.
  GtkWidget* label = renderer_->find(2)->widget();
  ASSERT_TRUE(GTK_IS_LABEL(label));

  Update second;
  second.frame = 2;
  second.changed = {{2, props({{"text", "two"}}), {}}};
  apply(second);
  EXPECT_EQ(renderer_->find(2)->widget(), label);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "two");
  // The padding of 8 still holds after the text changed.
  EXPECT_EQ(at(2).x, 8);

  Update third;
  third.created = {{3, "text", props({{"text", "three"}}), {}, {}}};
  // Creation, the new child list and the removal arrive in one update; the new text must take the
  // old one's place before node 2 is destroyed.
  third.reparented = {{1, {3}, {}}};
  third.removed = {2};
  apply(third);
  EXPECT_EQ(renderer_->find(2), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(renderer_->find(3)->widget()), renderer_->find(1)->widget());
}

// A one-line text field, node 1, that sends its edits; its GTK entry.
GtkEntry* RendererTest::showField(Props extra) {
  Props p = props({{"maxLines", 1}, {"events", std::int64_t(eventBit(EventKind::changed))}});
  // The extra props are set last, so a test can override the defaults.
  for (const auto& prop : extra) p.set(prop.name, prop.value);
  Update u;
  u.created = {{1, "textField", p, {}, {}}};
  u.root = 1;
  apply(u);
  auto* entry = GTK_ENTRY(renderer_->find(1)->focusWidget());
  // gtest's ASSERT macros cannot be used in a function that returns a value, so the null is left
  // for the caller to check.
  return GTK_IS_ENTRY(entry) ? entry : nullptr;
}

TEST_F(RendererTest, ATextFieldBeingTypedIntoKeepsItsTextAgainstOlderFrames) {
  GtkEntry* entry = showField(props({{"text", "a"}}));
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(entry), "a");

  // Setting the text from outside an update fires the same change signal as typing, so it stands
  // for the user.
  gtk_entry_set_text(entry, "ab");  // the user types
  ASSERT_EQ(core_.inputs.size(), 1u);
  EXPECT_EQ(core_.inputs[0].kind, EventKind::changed);
  EXPECT_EQ(core_.inputs[0].value, Value("ab"));
  // The number the core gave this edit, here 1.
  std::uint64_t edit = core_.inputs.size();

  // A frame the core built before it saw the edit still carries the old text.
  Update stale;
  stale.changed = {{1, props({{"text", "a"}, {"hint", "name"}}), {}}};
  // The core had seen input 0 and the edit is 1, so editPending() holds the old text back; the
  // hint in the same change is no edit and is applied.
  apply(stale, edit - 1);
  EXPECT_STREQ(gtk_entry_get_text(entry), "ab");
  EXPECT_FALSE(labelShowing(renderer_->find(1)->widget(), "name")) << "no hint over text";

  // Once the core has seen the edit, what it sets is shown.
  Update fresh;
  fresh.changed = {{1, props({{"text", "AB"}}), {}}};
  // Now inputsSeen equals the edit's number and the core's text wins.
  apply(fresh, edit);
  EXPECT_STREQ(gtk_entry_get_text(entry), "AB");
  EXPECT_EQ(core_.inputs.size(), 1u) << "the core's own text is not sent back";
}

// GTK would count code points and cut a flag in half: the core counts what a reader sees.
TEST_F(RendererTest, ATextFieldLeavesItsMaximumLengthToTheCore) {
  // The limit of 2 is passed in props but must not reach the entry: two flags are four code
  // points, and GTK would cut the text down to two of them.
  GtkEntry* entry = showField(props({{"text", ""}, {"maxLength", 2}}));
  ASSERT_NE(entry, nullptr);
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";  // two flags
  gtk_entry_set_text(entry, flags.c_str());
  ASSERT_EQ(core_.inputs.size(), 1u);
  // The whole text arrives; cutting it is left to the core.
  EXPECT_EQ(core_.inputs[0].value, Value(flags));
}

TEST_F(RendererTest, ListRowsFollowEachOtherAtTheirOwnHeightsAndRectanglesGoToTheCore) {
  Update u;
  // Row 4 is the anchor at 270, and the other rows are placed from it by their real heights. The
  // itemExtent of 50 fits neither row, which shows that the measured heights are used.
  u.created = {{1,
                "list",
                props({{"itemCount", 1000},
                       {"itemExtent", 50.0},
                       {"anchorIndex", 4},
                       {"anchorOffset", 270.0},
                       {"contentExtent", 50000.0},
                       {"offset", 0.0},
                       {"track", true}}),
                {2, 4},
                {}},
               {2, "item", props({{"index", 3}, {"track", true}}), {3}, {}},
               {3, "sizedBox", props({{"height", 120.0}}), {}, {}},
               {4, "item", props({{"index", 4}, {"track", true}}), {5, 6}, {"", "separator"}},
               {5, "sizedBox", props({{"height", 20.0}}), {}, {}},
               {6, "sizedBox", props({{"height", 1.0}}), {}, {}}};
  u.root = 1;
  apply(u);
  EXPECT_EQ(at(4).y, 270) << "the anchor row starts where the core says";
  // Row 3 is 120 high, so it starts at 270 - 120.
  EXPECT_EQ(at(2).y, 150) << "the row before it ends where it starts";
  // 20 for the row and 1 for the separator, which starts at 270 + 20 = 290.
  EXPECT_EQ(allocation(4).height, 21) << "a row and the separator below it";
  EXPECT_EQ(at(6).y, 290);
  EXPECT_EQ(allocation(4).width, 800);

  std::map<render::NodeId, Rect> rects;
  for (const auto& r : core_.reports) {
    // Reports of other kinds are passed over; a later rectangle for the same id replaces an
    // earlier one.
    if (auto* reported = std::get_if<report::Rects>(&r)) {
      for (const auto& [id, rect] : reported->rects) rects[id] = rect;
    }
  }
  ASSERT_TRUE(rects.count(1));
  // The viewport's 600 and not the contentExtent of 50000.
  EXPECT_EQ(rects[1].height, 600) << "the list's rectangle is its viewport";
  ASSERT_TRUE(rects.count(4));
  EXPECT_EQ(rects[4].y, 270);
  EXPECT_EQ(rects[4].height, 21);

  // The core scrolls: rows move, and their new rectangles follow.
  core_.reports.clear();
  Update scroll;
  scroll.changed = {{1, props({{"offset", 100.0}}), {}}};
  apply(scroll);
  // Emptied so that only what the scroll sends can satisfy the checks below; unchanged rectangles
  // are not sent again.
  rects.clear();
  for (const auto& r : core_.reports) {
    if (auto* reported = std::get_if<report::Rects>(&r)) {
      for (const auto& [id, rect] : reported->rects) rects[id] = rect;
    }
  }
  ASSERT_TRUE(rects.count(4));
  // 270 less the offset of 100.
  EXPECT_EQ(rects[4].y, 170);
}

TEST_F(RendererTest, TheCoreDecidesWhatASwitchShows) {
  Update u;
  u.created = {{1,
                "switch",
                props({{"value", false}, {"events", std::int64_t(eventBit(EventKind::changed))}}),
                {},
                {}}};
  u.root = 1;
  apply(u);
  auto* sw = GTK_SWITCH(renderer_->find(1)->widget());
  gtk_switch_set_active(sw, TRUE);  // the user flips it
  ASSERT_EQ(core_.inputs.size(), 1u);
  EXPECT_EQ(core_.inputs[0].value, Value(true));
  // The switch asks and then goes back; it moves once the update below carries the value.
  EXPECT_FALSE(gtk_switch_get_active(sw)) << "unchanged until the core says so";

  Update on;
  on.changed = {{1, props({{"value", true}}), {}}};
  apply(on, 1);
  EXPECT_TRUE(gtk_switch_get_active(sw));
  // Applying the core's value must not look like another flip by the user, or the two would answer
  // each other.
  EXPECT_EQ(core_.inputs.size(), 1u);
}

TEST_F(RendererTest, ARadioShowsTheSelectionTheCoreGives) {
  Update u;
  u.created = {{1, "flex", props({{"axis", "vertical"}}), {2, 3}, {}},
               {2, "radio", props({{"selected", false}}), {}, {}},
               {3, "radio", props({{"selected", true}}), {}, {}}};
  u.root = 1;
  apply(u);
  auto active = [&](render::NodeId id) {
    return bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(renderer_->find(id)->widget())));
  };
  EXPECT_FALSE(active(2));
  EXPECT_TRUE(active(3));

  Update swap;
  // Changes are applied in order, so node 2 turns on while 3 is still on; the result must not
  // depend on GTK allowing one active button at a time.
  swap.changed = {{2, props({{"selected", true}}), {}}, {3, props({{"selected", false}}), {}}};
  apply(swap);
  EXPECT_TRUE(active(2));
  EXPECT_FALSE(active(3));
}

TEST_F(RendererTest, KeysGoToTheCoreAndNavigationKeysStopThere) {
  Update u;
  u.created = {{1, "sizedBox", {}, {}, {}}};
  u.root = 1;
  apply(u);
  GdkEvent* tab = gdk_event_new(GDK_KEY_PRESS);
  tab->key.keyval = GDK_KEY_Tab;
  tab->key.state = GDK_SHIFT_MASK;
  // True tells the caller that the key was a navigation key and goes no further; the letter below
  // gives false and may still reach a widget.
  EXPECT_TRUE(renderer_->key(&tab->key));
  GdkEvent* letter = gdk_event_new(GDK_KEY_PRESS);
  letter->key.keyval = GDK_KEY_v;
  letter->key.state = GDK_CONTROL_MASK;
  EXPECT_FALSE(renderer_->key(&letter->key));
  ASSERT_EQ(core_.keys.size(), 2u);
  EXPECT_EQ(core_.keys[0].key, LogicalKey::tab);
  EXPECT_TRUE(core_.keys[0].shift());
  EXPECT_EQ(core_.keys[1].key, LogicalKey::keyV);
  EXPECT_TRUE(core_.keys[1].control());
  // With Control held the key is a shortcut, so it carries no text to insert.
  EXPECT_TRUE(core_.keys[1].character.empty());
  // These events were given no GDK window, and key() works without one.
  gdk_event_free(tab);
  gdk_event_free(letter);
}

// GTK hides an entry's placeholder while it has the focus and a text view has none: the hint
// shows over an empty field, focused or not, in one line or several.
TEST_F(RendererTest, TheHintShowsOverTheEmptyFieldFocusedOrNot) {
  Update u;
  u.created = {{1, "flex", props({{"axis", "vertical"}}), {2, 3}, {}},
               {2, "textField", props({{"maxLines", 1}, {"hint", "Search"}}), {}, {}},
               {3, "textField", props({{"maxLines", 4}, {"hint", "Link or .conf"}}), {}, {}}};
  u.root = 1;
  apply(u);
  for (auto [id, hint] : {std::pair<render::NodeId, const char*>{2, "Search"},
                          std::pair<render::NodeId, const char*>{3, "Link or .conf"}}) {
    SCOPED_TRACE(hint);
    RNode* field = renderer_->find(id);
    gtk_widget_grab_focus(field->focusWidget());
    settle();
    // is_focus asks whether this is the window's focus widget; has_focus would also need the
    // window to have the keyboard, which an offscreen one may lack.
    ASSERT_TRUE(gtk_widget_is_focus(field->focusWidget()));
    EXPECT_TRUE(labelShowing(field->widget(), hint)) << "focused and empty";
    Update typed;
    typed.changed = {{id, props({{"text", "x"}}), {}}};
    // Passing the current count says that the core has seen all input so far, so the text is not
    // held back as out of date.
    apply(typed, core_.inputs.size());
    EXPECT_FALSE(labelShowing(field->widget(), hint)) << "with text";
  }
}

// A button with room shows its label on one line; squeezed, it breaks between words only, and
// GTK is never given less than the button's padding.
TEST_F(RendererTest, AButtonsLabelNeverBreaksInsideAWord) {
  // Each round builds a tree with its own ids, 1 to 4, then 11 to 14, then 21 to 24, so that the
  // widths start from new widgets.
  render::NodeId at = 0;
  for (double width : {400.0, 120.0, 20.0}) {
    SCOPED_TRACE(width);
    Update u;
    u.created = {{at + 1, "align", props({{"alignment", List{-1.0, -1.0}}}), {at + 2}, {}},
                 {at + 2, "sizedBox", props({{"width", width}}), {at + 3}, {}},
                 {at + 3, "button", props({{"variant", "filled"}}), {at + 4}, {"label"}},
                 {at + 4, "text", props({{"text", "Delete forever"}}), {}, {}}};
    u.root = at + 1;
    apply(u);
    GtkLabel* label = GTK_LABEL(renderer_->find(at + 4)->widget());
    PangoLayout* layout = gtk_label_get_layout(label);
    const std::string text = gtk_label_get_text(label);
    int lines = pango_layout_get_line_count(layout);
    // At the two smaller widths the number of lines is left open, since it depends on the font.
    if (width == 400.0) EXPECT_EQ(lines, 1);
    for (int i = 1; i < lines; ++i) {
      // Pango's start_index counts bytes, which fits indexing the string here. The byte before a
      // line's start must be the space it broke at.
      int start = pango_layout_get_line_readonly(layout, i)->start_index;
      EXPECT_EQ(text[start - 1], ' ') << "line " << i << " starts inside a word";
    }
    // At 20 the button is wider than the box asked for, because its padding must still fit.
    EXPECT_GE(allocation(at + 3).width, 48) << "the button's padding";
    at += 10;
  }
}

// Pull-to-refresh listens to its child's scroller, which goes first when both go.
TEST_F(RendererTest, ANodeListeningToItsChildGoesQuietly) {
  Update u;
  u.created = {{1, "refresh", {}, {2}, {}},
               {2, "scrollView", props({{"axis", "vertical"}}), {3}, {}},
               {3, "sizedBox", props({{"height", 2000.0}}), {}, {}}};
  u.root = 1;
  apply(u);
  Update gone;
  gone.created = {{4, "sizedBox", {}, {}, {}}};
  // All three go at once. apply() destroys 3, then 2, then 1, so the refresh node outlives the
  // scroller it listens to; a signal left connected would show as a complaint in TearDown().
  gone.removed = {1, 2, 3};
  gone.root = 4;
  apply(gone);
  EXPECT_EQ(renderer_->find(1), nullptr);
}

// The refresh button's change of server is a long press around a native button: held with
// the mouse, or pressed with the secondary button, it is heard; a click stays a tap.
TEST_F(RendererTest, ALongPressAroundAButtonIsReachedWithTheMouse) {
  // The event mask goes out as an integer prop with one bit per kind; both ends of the long press
  // are asked for on the gesture around the button.
  const auto longPress =
      std::int64_t(eventBit(EventKind::longPressStart) | eventBit(EventKind::longPressEnd));
  Update u;
  u.created = {
      {1, "align", props({{"alignment", List{-1.0, -1.0}}}), {2}, {}},
      {2, "gesture", props({{"events", longPress}}), {3}, {}},
      {3, "button", props({{"events", std::int64_t(eventBit(EventKind::tap))}}), {4}, {"label"}},
      {4, "text", props({{"text", "Refresh"}}), {}, {}}};
  u.root = 1;
  apply(u);
  GtkWidget* button = renderer_->find(3)->widget();
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(button));
  int ox = 0, oy = 0;
  // Root coordinates are the view's origin on the screen plus the position inside the view, so 5,
  // 5 into the button stays right wherever the window is.
  gdk_window_get_origin(gtk_widget_get_window(view_), &ox, &oy);
  auto send = [&](GdkEventType type, guint number) {
    GdkEvent* e = gdk_event_new(type);
    // gdk_event_free() releases the event's window, so the event needs a reference of its own.
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
    e->button.button = number;
    e->button.x = e->button.y = 5;
    e->button.x_root = ox + at(3).x + 5;
    e->button.y_root = oy + at(3).y + 5;
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    // The secondary press is handed to the renderer directly; the primary one goes to the button,
    // so that its own click handling competes with the long press.
    if (number == GDK_BUTTON_SECONDARY) {
      renderer_->pointer(e);
    } else {
      gtk_widget_event(button, e);
    }
    gdk_event_free(e);
  };
  // Reading also clears the inputs, so that each part below sees just its own.
  auto kinds = [&] {
    std::vector<std::pair<EventKind, render::NodeId>> seen;
    for (const InputEvent& input : core_.inputs) seen.push_back({input.kind, input.target});
    core_.inputs.clear();
    return seen;
  };
  using Seen = std::vector<std::pair<EventKind, render::NodeId>>;

  send(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
  // Held for at least 0.8 seconds, with the main loop running in between so that the long press
  // timer can fire.
  for (int i = 0; i < 8; ++i) {
    g_usleep(100'000);
    settle();
  }
  send(GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY);
  settle();
  EXPECT_EQ(kinds(), (Seen{{EventKind::longPressStart, 2}, {EventKind::longPressEnd, 2}}))
      << "held: the long press, and no click";

  // Released at once, without a settle between, so the hold never lasts long enough.
  send(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
  send(GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY);
  settle();
  EXPECT_EQ(kinds(), (Seen{{EventKind::tap, 3}})) << "a click";

  // No release is needed here: the secondary press alone gives both the start and the end.
  send(GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
  settle();
  EXPECT_EQ(kinds(), (Seen{{EventKind::longPressStart, 2}, {EventKind::longPressEnd, 2}}))
      << "the secondary button";
}

// A page pushed over the focused field hides it: the keys (Escape among them) still reach the
// core, through the view.
TEST_F(RendererTest, WhenTheFocusedWidgetIsCoveredTheViewTakesTheKeys) {
  Update u;
  u.created = {{1, "route", props({{"kind", "page"}}), {2}, {}},
               {2, "textField", props({{"maxLines", 1}}), {}, {}}};
  u.root = 1;
  apply(u);
  gtk_widget_grab_focus(renderer_->find(2)->focusWidget());
  settle();
  ASSERT_TRUE(gtk_widget_is_focus(renderer_->find(2)->focusWidget()));
  Update covered;
  // Offstage hides the page and with it the focused field, which GTK may still name as the
  // window's focus.
  covered.changed = {{1, props({{"kind", "page"}, {"offstage", true}}), {}}};
  apply(covered);
  // keepKeys() runs at the end of apply() and finds a focus widget that is no longer drawable.
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window_)), view_);
}

// The page gives its column the window's width, and a long text wraps inside it.
TEST_F(RendererTest, ALongTextWrapsInsideThePage) {
  // 300 characters with a space at every sixth place, starting at index 5: words of five letters,
  // with plenty of places to break.
  std::string longText(300, 'a');
  for (std::size_t i = 5; i < longText.size(); i += 6) longText[i] = ' ';
  Update u;
  u.created = {{1, "scaffold", {}, {2}, {"body"}},
               {2, "padding", props({{"padding", List{32.0, 0.0, 32.0, 0.0}}}), {3}, {}},
               {3, "flex", props({{"axis", "vertical"}}), {4, 5}, {}},
               {4, "text", props({{"text", longText}}), {}, {}},
               {5, "flexible", props({{"flex", 1}}), {6}, {}},
               {6, "sizedBox", {}, {}, {}}};
  u.root = 1;
  apply(u);
  // If the text asked for its unbroken width, it would push itself and the column past the 800 of
  // the window.
  EXPECT_LE(allocation(4).width, 800);
  EXPECT_LE(allocation(3).width, 800);
}

TEST_F(RendererTest, TheMousesBackButtonIsTheBackKey) {
  Update u;
  u.created = {{1, "textField", props({{"maxLines", 1}}), {}, {}}};
  u.root = 1;
  apply(u);
  // Pressed over a text field, which would keep the press for itself.
  GtkWidget* entry = renderer_->find(1)->focusWidget();
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  // GDK numbers the extra mouse buttons from 8, and that is the back button.
  press->button.button = 8;
  gdk_event_set_device(
      press, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(entry))));
  // Sent through GTK's main dispatch, since the capture phase the back gesture relies on is part
  // of it; renderer_->pointer() would go around it.
  gtk_main_do_event(press);
  gdk_event_free(press);
  // One press without a release is enough for both the down and the up of the back key.
  ASSERT_EQ(core_.keys.size(), 2u);
  EXPECT_EQ(core_.keys[0].key, LogicalKey::goBack);
  EXPECT_EQ(core_.keys[0].kind, KeyEventKind::down);
  EXPECT_EQ(core_.keys[1].kind, KeyEventKind::up);
  // The press was claimed, so the text field has nothing to tell the core.
  EXPECT_TRUE(core_.inputs.empty());
}

// Turning the wheel to move down a form passes over its drop-downs and sliders: the page
// scrolls and their values stay.
TEST_F(RendererTest, TheWheelOverAValueControlScrollsThePage) {
  Update u;
  u.created = {
      {1, "scrollView", props({{"axis", "vertical"}}), {2}, {}},
      {2, "flex", props({{"axis", "vertical"}}), {3, 4, 5, 6}, {}},
      {3, "sizedBox", props({{"height", 100.0}}), {}, {}},
      {4, "dropdown", props({{"items", List{"tcp", "ws"}}, {"selected", 0}}), {}, {}},
      {5, "slider", props({{"value", 0.5}}), {}, {}},
      {6, "sizedBox", props({{"height", 2000.0}}), {}, {}},
  };
  u.root = 1;
  apply(u);
  // The page's scroll position is read from GTK, since the wheel moves it without an update.
  GtkAdjustment* page =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(renderer_->find(1)->widget()));
  for (render::NodeId control : {4, 5}) {
    SCOPED_TRACE(control);
    GtkWidget* widget = renderer_->find(control)->focusWidget();
    // Taken again for each control, because the first wheel turn has already moved the page.
    double before = gtk_adjustment_get_value(page);
    GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
    wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    gdk_event_set_device(
        wheel, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
    wheel->scroll.direction = GDK_SCROLL_DOWN;
    gboolean handled = FALSE;
    // Emitted on the control itself, as if the pointer were over it; `handled` must come back true
    // so that GTK does not pass the event on.
    g_signal_emit_by_name(widget, "scroll-event", wheel, &handled);
    gdk_event_free(wheel);
    settle();
    EXPECT_TRUE(handled);
    EXPECT_GT(gtk_adjustment_get_value(page), before) << "the page scrolled";
  }
  // The selected item and the slider value are those of the first update.
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(renderer_->find(4)->focusWidget())), 0);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(renderer_->find(5)->widget())), 0.5);
  // The page may report its own scrolling; only inputs from the two controls would be wrong.
  for (const InputEvent& input : core_.inputs) {
    EXPECT_TRUE(input.target != 4 && input.target != 5) << "no value was sent";
  }
}

// A pan-and-zoom view whose core takes the wheel hands it over, at the point in the view; one
// that does not zooms itself. Unconstrained, its child keeps its own size.
TEST_F(RendererTest, APanZoomViewHandsItsWheelToTheCoreThatAsksForIt) {
  for (bool coreZooms : {true, false}) {
    SCOPED_TRACE(coreZooms);
    std::int64_t events = std::int64_t(eventBit(EventKind::transformed));
    if (coreZooms) events |= std::int64_t(eventBit(EventKind::wheel));
    // The second round uses ids 11 and 12 and removes 1 and 2 in the same update, so a new view is
    // tested and not a changed one.
    const render::NodeId zoom = coreZooms ? 1 : 11, child = zoom + 1;
    Update u;
    if (!coreZooms) u.removed = {1, 2};
    u.created = {
        {zoom,
         "panZoom",
         props({{"events", events}, {"constrained", false}, {"transform", List{1.0, 0.0, 0.0}}}),
         {child},
         {}},
        {child, "sizedBox", props({{"width", 1600.0}, {"height", 1200.0}}), {}, {}}};
    u.root = zoom;
    apply(u);
    // Twice the viewport's 800: without the constraint the child is not squeezed to fit.
    EXPECT_EQ(allocation(child).width, 1600) << "the child keeps its size";
    EXPECT_EQ(allocation(zoom).width, 800);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(view_), &ox, &oy);
    GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
    wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view_)));
    wheel->scroll.direction = GDK_SCROLL_UP;
    // 100, 50 into the view, given in root coordinates; the core must get the point back relative
    // to the view.
    wheel->scroll.x_root = ox + at(zoom).x + 100;
    wheel->scroll.y_root = oy + at(zoom).y + 50;
    EXPECT_TRUE(renderer_->pointer(wheel));
    gdk_event_free(wheel);
    settle();
    ASSERT_EQ(core_.inputs.size(), 1u);
    const InputEvent& sent = core_.inputs.front();
    if (coreZooms) {
      EXPECT_EQ(sent.kind, EventKind::wheel);
      // The turn comes first, -1 for up, then x and y.
      EXPECT_EQ(sent.value, (List{-1.0, 100.0, 50.0}));
    } else {
      EXPECT_EQ(sent.kind, EventKind::transformed);
      // The first entry of the transform is the scale: one turn up takes it from 1.0 to 1.1.
      EXPECT_DOUBLE_EQ(sent.value.asList()[0].asDouble(), 1.1);
    }
    // Emptied so that the size check and front() hold in the second round too.
    core_.inputs.clear();
  }
}

// A listener around the whole app hears every press and wheel turn, even over one of its own.
TEST_F(RendererTest, OuterPointerListenersHearPressesAndWheelTurns) {
  auto wants = [](std::initializer_list<EventKind> kinds) {
    EventMask mask = 0;
    for (EventKind kind : kinds) mask |= eventBit(kind);
    return std::int64_t(mask);
  };
  Update u;
  // The outer listener asks for presses and wheel turns, the inner one for presses and releases,
  // so the two events show both the shared case and the one that passes the inner listener by.
  u.created = {{1,
                "pointerListener",
                props({{"events", wants({EventKind::pointerDown, EventKind::pointerSignal})}}),
                {2},
                {}},
               {2,
                "pointerListener",
                props({{"events", wants({EventKind::pointerDown, EventKind::pointerUp})}}),
                {3},
                {}},
               {3, "sizedBox", props({{"width", 200.0}, {"height", 200.0}}), {}, {}}};
  u.root = 1;
  apply(u);
  GtkWidget* box = renderer_->find(3)->widget();
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(box));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(view_), &ox, &oy);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_SCROLL}) {
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_SCROLL) {
      e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
      e->scroll.direction = GDK_SCROLL_DOWN;
      e->scroll.x_root = ox + at(3).x + 5;
      e->scroll.y_root = oy + at(3).y + 5;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
      e->button.button = GDK_BUTTON_PRIMARY;
      e->button.x_root = ox + at(3).x + 5;
      e->button.y_root = oy + at(3).y + 5;
    }
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    renderer_->pointer(e);
    gdk_event_free(e);
  }
  settle();
  std::vector<std::pair<EventKind, render::NodeId>> seen;
  for (const InputEvent& input : core_.inputs) seen.push_back({input.kind, input.target});
  // The press reaches the inner listener first and then the outer one. The wheel skips node 2,
  // which did not ask for pointerSignal, and is heard by node 1.
  EXPECT_EQ(seen,
            (std::vector<std::pair<EventKind, render::NodeId>>{{EventKind::pointerDown, 2},
                                                               {EventKind::pointerDown, 1},
                                                               {EventKind::pointerSignal, 1}}));
}

}  // namespace
}  // namespace ui::gtk

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The recorder is started before GTK, so that complaints from its start-up are not missed.
int main(int argc, char** argv) {
  ui::gtk::recordGlibComplaints();
  // Takes GTK's own options out of the arguments, and ends the program if no display can be
  // opened.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
