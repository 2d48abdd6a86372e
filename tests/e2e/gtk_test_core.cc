// A small core for the end-to-end tests of the program: one screen with a button, a switch,
// a text field, texts, an icon, a list and a dialog. It writes what it sees to the report
// file named by its argument "--report=PATH": the window rectangles of the parts the tests
// click ("rect NAME X Y W H"), and every input that reached it ("tap N", "switch on",
// "text ...", "dialog open", "dialog closed") and the app's lifecycle ("lifecycle hidden").
// "--rows=N" sets the list's length;
// "--minimized" first sets the launch-minimized flag through "skelvan/vpn", as the app's
// start-up does with its stored setting; "--gallery" shows one of every other kind of control
// instead, with a bottom sheet, a menu and a message bar a click away. "--overlay" shows the
// screenshot button of slot "A" ("overlay screenshot") and answers the recording toggles on
// "skelvan/tray" with true ("tray recordToggle A"); after the first it shows the voice button
// ("overlay voice").

#include <string>

#include "app/core_entry.h"
#include "core_report.h"
#include "ui/app/app.h"
#include "ui/channels/method_channel.h"
#include "ui/overlay/dialogs.h"
#include "ui/overlay/message_bar.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

// Length of the list in ScreenState. coreMain sets it from the arguments before any widget is
// built, and nothing changes it afterwards.
int rows = 100;

void report(const std::string& line) { core_report::line(line); }
using core_report::tracked;

// Holds no data of its own: what changes on the page lives in the ScreenState it creates, so it
// survives when build runs again.
class Screen : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// State of the main page. Its input callbacks change a member through setState, which brings a new
// build, and then write the report line for that input.
class ScreenState : public ui::State<Screen> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    // The button's callback runs after build has returned, so it keeps the context's address. This
    // relies on the context outliving this call.
    ui::BuildContext* ctx = &context;
    auto column = ui::Column({
        .children =
            {tracked("button", ui::FilledButton({.onPressed =
                                                     [this] {
                                                       // The count is raised before the report reads it,
                                                       // which relies on setState running the lambda before
                                                       // it returns. From 0, the first click writes "tap 1"
                                                       // and the rebuilt label reads "Tapped 1".
                                                       setState([this] { ++taps_; });
                                                       report("tap " + std::to_string(taps_));
                                                     },
                                                 .child = ui::Text("Tapped " + std::to_string(taps_)),
                                                 .icon = ui::Icon({.name = "add"})})),
             tracked("switch", ui::Switch({.value = on_,
                                           .onChanged =
                                               [this](bool v) {
                                                 // The report below uses the delivered value v and
                                                 // not on_, so it doesn't depend on when the state
                                                 // change is applied.
                                                 setState([this, v] { on_ = v; });
                                                 report(v ? "switch on" : "switch off");
                                               }})),
             tracked("field", ui::SizedBox(320, {}, ui::TextField({.controller = &field_,
                                                                   .label = "Name",
                                                                   .onChanged =
                                                                       [this](const std::string& t) {
                                                                         // There is nothing to assign, as the controller
                                                                         // already holds the new text. The call only asks for
                                                                         // a new build, in which the "Typed: " line reads
                                                                         // field_.text() again.
                                                                         setState();
                                                                         report("text " + t);
                                                                       }}))),
             tracked("typed", ui::Text("Typed: " + field_.text(),
                                       {.style = ui::TextStyle{.fontSize = 20}})),
             tracked("icon", ui::Icon({.name = "favorite", .size = 64, .color = ui::Color(0xFFE53935)})),
             tracked("open", ui::OutlinedButton({.onPressed = [ctx] { openDialog(*ctx); },
                                                 .child = ui::Text("Open dialog")}))},
        .crossAxisAlignment = ui::CrossAxisAlignment::start,
        .spacing = 16});
    // Rows are made by index on request. With the fixed extent of 56, row i starts at i * 56 in
    // the list's content: row 10 at 560, and 100 rows are 5600 high. A click position can be
    // worked out from the list's rectangle and this number.
    auto list = ui::ListView({.itemCount = rows,
                              .itemBuilder =
                                  [](ui::BuildContext&, int i) {
                                    return ui::ListTile(
                                        {.leading = ui::Icon({.name = "wifi"}),
                                         .title = ui::Text("Row " + std::to_string(i)),
                                         .onTap = [i] { report("row " + std::to_string(i)); }});
                                  },
                              .itemExtent = 56});
    // Both halves are Expanded and so share the width evenly, while stretch gives the list the
    // full height of the row to scroll in.
    return ui::Scaffold(
        {.appBar =
             ui::AppBar({.title = ui::Text("Test core", {.style = ui::TextStyle{.fontSize = 22}}),
                         .actions = {ui::IconButton(
                             {.onPressed = [] {}, .icon = ui::Icon({.name = "settings"})})}}),
         .body = ui::Row({.children = {ui::Expanded(ui::Padding(ui::EdgeInsets::all(24), column)),
                                       ui::Expanded(tracked("list", list))},
                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch})});
  }

 private:
  // Returns nothing to the button. The opening is reported before the dialog is requested, and the
  // closing from the coroutine once its wait is over, so the two lines come in that order.
  static void openDialog(ui::BuildContext& context) {
    report("dialog open");
    // This lambda is a coroutine, and its captures live in the lambda object, not in the
    // coroutine's frame. The object therefore has to stay alive until the task ends, and so does
    // the context it refers to.
    ui::runToEnd([&context]() -> ui::Task<void> {
      // The result is not looked at, so "dialog closed" follows whichever way the dialog ends and
      // not just the Close button.
      co_await ui::showDialog<bool>(context, [](ui::BuildContext&, const ui::Close<bool>& close) {
        // The button takes its own copy of close, because the reference given to the builder may
        // be gone by the time of the click.
        return ui::AlertDialog(
            {.title = ui::Text("A dialog"),
             .content = tracked("dialog", ui::Text("Shown over the page")),
             .actions = {tracked("close", ui::TextButton({.onPressed = [close] { close(true); },
                                                          .child = ui::Text("Close")}))}});
      });
      report("dialog closed");
    });
  }

  int taps_ = 0;
  bool on_ = false;
  // Kept in the state and not made in build, so the typed text outlasts each rebuild. The text
  // field is given its address, so it must stay in place while the field is shown.
  ui::TextEditingController field_;
};

// Defined out of the class because it needs the complete ScreenState, which in turn names Screen
// as its template argument. Gallery follows the same pattern.
std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

class Gallery : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// State of the gallery. Only the checkbox and the rail have a value that changes; the slider, the
// radio button, the dropdown, the segments and the switch tile are built from constants with empty
// callbacks, so a click leaves their values as they were.
class GalleryState : public ui::State<Gallery> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    ui::BuildContext* ctx = &context;
    // With the 80 by 60 size requested below, the circle is centred at (40, 30) and spans 20 to 60
    // across and 10 to 50 down, so it fits inside the area.
    auto paint = ui::CustomPaint(
        {.painter =
             [](ui::Canvas& canvas, ui::Size size) {
               canvas.drawCircle({size.width / 2, size.height / 2}, 20,
                                 {.color = ui::Color(0xFF4F8DF7)});
               // Drawn after the circle, so the diagonal lies on top of it.
               canvas.drawLine({0, 0}, {size.width, size.height},
                               {.color = ui::Color(0xFFFFA000), .stroke = true, .strokeWidth = 3});
             },
         .size = {80, 60}});
    // Each entry is tracked under a name of its own, by which its rectangle is found in the
    // report; a new entry needs a name that is not yet used. The slider, the linear bar and the
    // tiles sit in boxes of fixed width, so their width does not follow the window's.
    ui::Widgets items{
        tracked(
            "checkbox",
            ui::Checkbox({.value = checked_,
                          .onChanged = [this](bool v) { setState([this, v] { checked_ = v; }); }})),
        tracked("radio", ui::Radio({.selected = true, .onSelected = [] {}})),
        tracked("slider",
                ui::SizedBox(200, {}, ui::Slider({.value = 0.3, .onChanged = [](double) {}}))),
        tracked("dropdown", ui::Dropdown({.items = {"One", "Two"},
                                          .selected = 1,
                                          .onChanged = [](int) {},
                                          .label = "Pick"})),
        tracked("segmented", ui::SegmentedButton({.segments = {{"Day", ""}, {"Week", "event"}},
                                                  .selected = {0},
                                                  .onTapped = [](int) {}})),
        tracked("chip", ui::ActionChip({.label = ui::Text("Chip"),
                                        .avatar = ui::Icon({.name = "star", .size = 18}),
                                        .onPressed = [] {}})),
        tracked("progress", ui::CircularProgressIndicator({.value = 0.6})),
        tracked("linear", ui::SizedBox(160, {}, ui::LinearProgressIndicator({.value = 0.4}))),
        tracked("qr", ui::QrCode({.data = "skelvan://login?u=ann", .size = 120})),
        tracked("paint", paint),
        tracked("card",
                ui::Card({.child = ui::Padding(ui::EdgeInsets::all(16), ui::Text("In a card"))})),
        tracked("gradient", ui::Box({.radius = 12,
                                     .gradient = ui::Gradient{.colors = {ui::Color(0xFF16C784),
                                                                         ui::Color(0xFF4F8DF7)}},
                                     .width = 120,
                                     .height = 60})),
        tracked("rich", ui::RichText({{.text = "Rich "},
                                      {.text = "link",
                                       .style = ui::TextStyle{.color = ui::Color(0xFF4F8DF7)},
                                       .onTap = [] { report("link"); }}})),
        tracked("tile", ui::SizedBox(280, {},
                                     ui::SwitchListTile({.title = ui::Text("A setting"),
                                                         .subtitle = ui::Text("Below it"),
                                                         .value = true,
                                                         .onChanged = [](bool) {}}))),
        tracked("expansion", ui::SizedBox(280, {},
                                          ui::ExpansionTile({.title = ui::Text("More"),
                                                             .children = {ui::Text("Inside")},
                                                             .initiallyExpanded = true}))),
        tracked("tonal", ui::TonalButton({.onPressed = [] {}, .child = ui::Text("Tonal")})),
        tracked("text", ui::TextButton({.onPressed = [] {}, .child = ui::Text("Text button")})),
        tracked("fab",
                ui::FloatingActionButton({.onPressed = [] {}, .icon = ui::Icon({.name = "add"})})),
        tracked("sheet", ui::OutlinedButton({.onPressed = [ctx] { openSheet(*ctx); },
                                             .child = ui::Text("Sheet")})),
        tracked("menu", ui::OutlinedButton(
                            {.onPressed = [ctx] { openMenu(*ctx); }, .child = ui::Text("Menu")})),
        tracked("bar",
                ui::OutlinedButton({.onPressed =
                                        [ctx] {
                                          // The bar is looked up through the context at the time
                                          // of the click. Its text is tracked as "message", so the
                                          // report can show that the bar was laid out. No handler
                                          // is given for the "Undo" action.
                                          ui::MessageBars::of(*ctx).show(
                                              {.content = tracked("message", ui::Text("Saved")),
                                               .actionLabel = "Undo"});
                                        },
                                    .child = ui::Text("Message")})),
    };
    // The rail shows the index it is given, so a click moves the selection only because page_ is
    // changed and build runs again. The controls next to it are the same for all destinations.
    auto rail =
        tracked("rail", ui::NavigationRail({.destinations = {{"home", "", false, "Home"},
                                                             {"dns", "", false, "Servers"},
                                                             {"settings", "", false, "Settings"}},
                                            .selectedIndex = page_,
                                            .onDestinationSelected = [this](int i) {
                                              setState([this, i] { page_ = i; });
                                              // Destinations count from 0, so choosing "Servers"
                                              // writes "page 1".
                                              report("page " + std::to_string(i));
                                            }}));
    // The rail stands outside the scroll view and stays put while the wrapped controls scroll.
    // Controls further down may have to be scrolled into view before they can be clicked.
    return ui::Scaffold(
        {.body = ui::Row(
             {.children = {rail, ui::Expanded(ui::SingleChildScrollView(
                                     {.child = ui::Padding(ui::EdgeInsets::all(16),
                                                           ui::Wrap({.children = items,
                                                                     .spacing = 16,
                                                                     .runSpacing = 16}))}))},
              .crossAxisAlignment = ui::CrossAxisAlignment::stretch})});
  }

 private:
  // The click handler is a plain function and can't wait, so it starts the coroutine and returns
  // while the sheet is still open.
  static void openSheet(ui::BuildContext& context) { ui::spawn(sheet(context)); }
  // A static function with parameters, not a capturing lambda: parameters are kept in the
  // coroutine's frame until it ends. The context is kept as a reference only, so it must outlive
  // the sheet.
  static ui::Task<void> sheet(ui::BuildContext& context) {
    ui::SheetOptions options;
    options.showDragHandle = true;
    // The builder ignores its close function, so the content has no way to end the sheet. "sheet
    // closed" is written once it is dismissed by other means.
    ui::TypedBuildFn<bool> content = [](ui::BuildContext&, const ui::Close<bool>&) {
      return ui::Padding(ui::EdgeInsets::all(24),
                         tracked("sheetContent", ui::Text("A sheet from below")));
    };
    co_await ui::showModalBottomSheet<bool>(context, std::move(content), options);
    report("sheet closed");
  }
  // Builds the entries and hands them over by move, since this function returns before the menu is
  // answered.
  static void openMenu(ui::BuildContext& context) {
    std::vector<ui::MenuItem<int>> entries{{0, "Copy", "content_copy"},
                                           {1, "Paste", "content_paste"}};
    ui::spawn(menu(context, std::move(entries)));
  }
  // The entries come by value so that the coroutine's frame owns them; a reference to the vector
  // in openMenu would dangle after the first suspension.
  static ui::Task<void> menu(ui::BuildContext& context, std::vector<ui::MenuItem<int>> entries) {
    // A fixed place, independent of where the "menu" button was laid out.
    const ui::Offset at{300, 200};
    auto chosen = co_await ui::showMenu<int>(context, at, std::move(entries));
    // "Copy" gives "menu 0" and "Paste" gives "menu 1". An empty result, when nothing was chosen,
    // is written as "menu -1".
    report("menu " + std::to_string(chosen.value_or(-1)));
  }

  bool checked_ = true;
  int page_ = 0;
};

std::unique_ptr<ui::StateBase> Gallery::createState() const {
  return std::make_unique<GalleryState>();
}

// As the app's start-up: the flag is in place before the first frame.
ui::Task<void> startMinimized(ui::BinaryMessenger& messenger, ui::View& view, ui::WidgetPtr root) {
  // Static, so the channel stays alive after this coroutine ends. It is bound to the messenger of
  // the first call.
  static ui::MethodChannel vpn("skelvan/vpn", messenger);
  ui::Value args = ui::Map{{"value", true}};
  // Waiting here is what keeps the order: runApp is not reached until the call has been answered.
  // The root widget is a by-value parameter and so stays alive in the frame during the wait.
  co_await vpn.invoke("setLaunchMinimized", args);
  view.runApp(root);
}

// Builds the argument shared by both overlay methods: enabled, with a single target whose clientId
// is the given id.
ui::Value overlayOf(const char* id) {
  ui::Value target = ui::Map{{"clientId", id}, {"path", "/tmp"}};
  return ui::Map{{"enabled", true}, {"targets", ui::List{target}}, {"accounts", 1}};
}

// The strings are taken by value because the caller goes on before the call is answered. The
// channel is a reference, so it must be long-lived, as the static one below is.
ui::Task<void> showOverlay(ui::MethodChannel& vpn, std::string method, std::string name) {
  ui::Value args = overlayOf("A");
  co_await vpn.invoke(std::move(method), args);
  // Written only after the call has completed, so a test that waits for this line knows that the
  // method was answered.
  report("overlay " + name);
}

// Installs the handler on the tray channel before it asks for the screenshot button, so a toggle
// that follows right after the button appears already finds an answer.
void answerRecordingToggles(ui::BinaryMessenger& messenger) {
  static ui::MethodChannel vpn("skelvan/vpn", messenger);
  static ui::MethodChannel tray("skelvan/tray", messenger);
  // The static channels need no capture. That matters because this lambda is a coroutine, whose
  // captures would be lost if the lambda object went away during a suspension.
  tray.setMethodCallHandler([](ui::MethodCall call) -> ui::Task<ui::Value> {
    // A missing clientId gives a null pointer here and an empty id in the report line, not a
    // failure.
    const ui::Value* id = call.args.find(ui::Value("clientId"));
    report("tray " + call.method + " " + (id ? id->asString() : ""));
    // Started and not awaited, so the answer to the toggle doesn't wait for the overlay call. Each
    // recordToggle sends this request, not just the first.
    if (call.method == "recordToggle") ui::spawn(showOverlay(vpn, "setVoiceOverlay", "voice"));
    const bool toggle = call.method == "recordToggle" || call.method == "voiceToggle";
    // The two toggles are answered with true, and other methods with an empty value.
    co_return toggle ? ui::Value(true) : ui::Value();
  });
  ui::spawn(showOverlay(vpn, "setScreenshotOverlay", "screenshot"));
}

}  // namespace

// Reads the arguments first, then puts handlers and listeners in place, and only then shows the
// widgets, so that early calls and lifecycle changes are not missed.
void app::coreMain(const CoreHost& host) {
  bool minimized = false, gallery = false, overlay = false;
  for (const std::string& arg : host.arguments) {
    if (arg == "--gallery") gallery = true;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 9 is the length of "--report=", as the 7 below is that of "--rows=": "--rows=25" leaves
    // "25". std::stoi throws if no number follows.
    if (arg.rfind("--report=", 0) == 0) core_report::setPath(arg.substr(9));
    if (arg.rfind("--rows=", 0) == 0) rows = std::stoi(arg.substr(7));
    if (arg == "--minimized") minimized = true;
    if (arg == "--overlay") overlay = true;
  }
  // Has to come after the loop, since the report path is known only once the arguments are read.
  report("core started");
  if (overlay) answerRecordingToggles(host.messenger);
  // Indexed by the number of the lifecycle state, so the order must match the enum's. It is static
  // so that the listener can use it without a capture after coreMain has returned.
  static const char* names[] = {"resumed", "inactive", "hidden", "paused", "detached"};
  // Static, so that it goes on listening after this function returns.
  static ui::AppLifecycleListener lifecycle(host.view,
                                            {.onStateChange = [](ui::AppLifecycleState state) {
                                              report(std::string("lifecycle ") + names[int(state)]);
                                            }});
  // A primary colour of its own, so that the tests know what filled controls look like.
  auto theme =
      ui::ThemeData::fromSeed(ui::Color(0xFF16C784), ui::Brightness::light,
                              [](ui::ColorScheme& s) { s.primary = ui::Color(0xFF006C46); });
  // Both branches are converted to WidgetPtr because the conditional operator needs one common
  // type.
  ui::WidgetPtr home =
      gallery ? ui::WidgetPtr(ui::make<Gallery>()) : ui::WidgetPtr(ui::make<Screen>());
  ui::WidgetPtr root = ui::App({.title = "Test core", .theme = theme, .home = home});
  if (!minimized) {
    host.view.runApp(root);
    return;
  }
  // coreMain returns at once here; runApp is called later from the coroutine.
  ui::spawn(startMinimized(host.messenger, host.view, root));
}
