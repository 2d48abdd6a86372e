// A screen as the app's screens are written: a list of servers with a connect action, a
// confirmed delete, a sort menu and an add page pushed for its result. No lifetime checks:
// work started with asyncCallback stops by itself when the screen goes.

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/app/app.h"
#include "ui/loop/time.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/notifier.h"
#include "ui/state/state_provider.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// A server list screen and its add page, with the tests that drive both through a tester and a
// router. Three providers hold the state: the servers, the id of the connected one and the sort
// order. The screen watches all three, so a notifier's setState is what brings new rows, a new
// order or a changed button. Handlers reach the notifiers through the context they are given, and
// the add page hands its result back by popping with it. The state belongs to the tester's
// container, not to the screen, so a connection can complete after the screen has gone.
struct Server {
  std::string id;
  std::string name;
  int ping = 0;
  friend bool operator==(const Server&, const Server&) = default;
};

// Keeps the servers in the order they were added; the screen sorts a copy, so adding and removing
// do not depend on the order shown. Each change edits a copy of state() and hands the whole list
// to setState.
class ServersNotifier : public Notifier<std::vector<Server>> {
 public:
  std::vector<Server> build(Ref&) override {
    return {{"p", "Paris", 40}, {"t", "Tokyo", 210}, {"o", "Oslo", 25}};
  }
  void add(Server server) {
    auto next = state();
    next.push_back(std::move(server));
    setState(std::move(next));
  }
  void remove(const std::string& id) {
    auto next = state();
    // Removes whatever carries the id. An unknown id leaves the list as it was, though setState is
    // still called.
    std::erase_if(next, [&](const Server& s) { return s.id == id; });
    setState(std::move(next));
  }
};
const auto serversProvider = NotifierProvider<ServersNotifier>();

// The connection takes two seconds of the loop's clock, wherever the user is meanwhile.
class ConnectionNotifier : public Notifier<std::string> {
 public:
  std::string build(Ref&) override { return {}; }
  // The id is taken by value, as the coroutine must still hold it after the delay. Until the two
  // seconds are over the state keeps its earlier id, so the old connection stays marked in the
  // list.
  Task<void> connect(std::string id) {
    co_await delay(std::chrono::seconds(2));
    setState(std::move(id));
  }
};
const auto connectionProvider = NotifierProvider<ConnectionNotifier>();

enum class Sort { byName, byPing };
const auto sortProvider = StateProvider<Sort>([](Ref&) { return Sort::byName; });

// Takes the list by value because the sort works in place: the provider's own list, which watch()
// returns by reference, stays untouched. The sort is not stable, so servers that compare equal may
// come out in either order.
std::vector<Server> sorted(std::vector<Server> servers, Sort sort) {
  std::ranges::sort(servers, [sort](const Server& a, const Server& b) {
    return sort == Sort::byName ? a.name < b.name : a.ping < b.ping;
  });
  return servers;
}

WidgetPtr sortMenu(WidgetRef& ref) {
  // Reads the notifier instead of watching the value, as the menu only writes the order. The
  // rebuild after a choice comes from the screen's own watch of sortProvider.
  auto sortState = ref.read(sortProvider.notifier());
  return PopupMenuButton<Sort>(
      {.itemBuilder =
           [] {
             return std::vector<MenuItem<Sort>>{{Sort::byName, "By name"},
                                                {Sort::byPing, "By ping"}};
           },
       .onSelected = [sortState](const Sort& s) { sortState->setState(s); },
       .tooltip = "Sort"});
}

class ServersScreen : public ConsumerWidget {
 public:
  WidgetPtr build(BuildContext& context, WidgetRef& ref) const override {
    // Watching both here means that a change to the list or to the order rebuilds the screen and
    // sorts afresh.
    auto servers = sorted(ref.watch(serversProvider), ref.watch(sortProvider));
    const std::string& connected = ref.watch(connectionProvider);
    auto add = asyncCallback(context, [](SafeContext c) -> Task<void> {
      // Waits until the add page is popped. Leaving it with back gives no server, and then nothing
      // is added and no message appears.
      auto server = co_await c.push<Server>("/servers/add");
      if (!server) co_return;
      c.read(serversProvider.notifier())->add(*server);
      c.showMessage("Added " + server->name);
    });
    return Scaffold(
        {.appBar = AppBar({.title = Text("Servers"), .actions = {sortMenu(ref)}}),
         .body = ListView(
             {.itemCount = int(servers.size()),
              .itemBuilder =
                  [servers, connected](BuildContext& row, int i) {
                    // The lambda holds its own copies of the sorted list and the connected id, so
                    // a row built after build() has returned does not reach for locals that are
                    // gone.
                    return serverTile(row, servers[std::size_t(i)], connected);
                  },
              .itemKey = [servers](int i) { return Key::of(servers[std::size_t(i)].id); }}),
         .floatingActionButton = FloatingActionButton(
             {.onPressed = add, .icon = Text("+"), .tooltip = "Add", .key = Key("add")})});
  }

 private:
  // Builds one row. Both handlers are bound to the row's context and copy the server, since they
  // run long after this call has returned.
  static WidgetPtr serverTile(BuildContext& context, const Server& server,
                              const std::string& connected) {
    auto connect = asyncCallback(context, [server](SafeContext c) -> Task<void> {
      // The two second wait is in the notifier's task, and only the message is in this one. When
      // the page goes, what follows the co_await is dropped while the connection is still made.
      auto done = c.read(connectionProvider.notifier())->connect(server.id);
      co_await std::move(done);
      c.showMessage("Connected to " + server.name);
    });
    auto remove = asyncCallback(context, [server](SafeContext c) -> Task<void> {
      auto sure = c.confirm({.title = "Delete " + server.name + "?", .confirmLabel = "Delete"});
      // The list changes only after a yes in the dialog; Cancel ends the callback here. The
      // removal comes last because it takes away the very row this callback belongs to.
      if (co_await std::move(sure)) c.read(serversProvider.notifier())->remove(server.id);
    });
    bool on = connected == server.id;
    // For the connected row onPressed is null, so its button reads "Connected" and starts nothing.
    return ListTile({.title = Text(server.name),
                     .subtitle = Text(std::to_string(server.ping) + " ms"),
                     .trailing = TextButton({.onPressed = on ? nullptr : connect,
                                             .child = Text(on ? "Connected" : "Connect")}),
                     .onLongPress = remove,
                     .key = Key::of(server.id)});
  }
};

class AddServerScreen : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class AddServerState : public State<AddServerScreen> {
 public:
  WidgetPtr build(BuildContext& context) override {
    // The press handler runs after build() has returned, so it keeps the context's address. That
    // relies on the page's element outliving its button.
    BuildContext* page = &context;
    return Scaffold(
        {.appBar = AppBar({.title = Text("Add server")}),
         .body = Column(
             {TextField({.controller = &name_, .label = "Name", .key = Key("name")}),
              FilledButton({.onPressed =
                                [this, page] {
                                  // The typed text serves as both id and name, with a ping of 0.
                                  // That is why a server saved as "Lima" is later found under the
                                  // key "Lima".
                                  Navigator::pop(*page, Server{name_.text(), name_.text(), 0});
                                },
                            .child = Text("Save")})})});
  }

 private:
  TextEditingController name_;
};

std::unique_ptr<StateBase> AddServerScreen::createState() const {
  return std::make_unique<AddServerState>();
}

class ExampleScreenTest : public ::testing::Test {
 protected:
  ExampleScreenTest() {
    tester.setWindowSize({400, 700});
    tester.pumpWidget(App({.router = &router}));
  }
  // Takes the app down while both members are alive. Members are destroyed in reverse order, the
  // router before the tester, so otherwise the tester would be left with an app that points to a
  // destroyed router.
  ~ExampleScreenTest() override { tester.pumpWidget(SizedBox()); }

  // The row's tile, below the list's item of the same key.
  Finder row(const std::string& id) {
    return tester.descendant(tester.key(Key::of(std::string(id))), tester.kind("listTile"));
  }

  WidgetTester tester;
  Router router{
      {.routes = {
           {"/",
            [](BuildContext&, const RouteState&) -> WidgetPtr { return make<ServersScreen>(); }},
           {"/servers/add",
            [](BuildContext&, const RouteState&) -> WidgetPtr { return make<AddServerScreen>(); }},
           {"/settings",
            [](BuildContext&, const RouteState&) -> WidgetPtr { return Text("Settings"); }}}}};
};

// The two pumps of one second split the notifier's delay of two: after the first there is no
// message yet, and the second completes the connection.
TEST_F(ExampleScreenTest, ConnectingTakesItsTimeThenSaysSo) {
  tester.tap(tester.descendant(row("p"), tester.text("Connect")));
  tester.pump(std::chrono::seconds(1));
  EXPECT_FALSE(tester.exists(tester.text("Connected to Paris")));
  tester.pump(std::chrono::seconds(1));
  EXPECT_TRUE(tester.exists(tester.text("Connected to Paris")));
  EXPECT_TRUE(tester.exists(tester.descendant(row("p"), tester.text("Connected"))));
}

TEST_F(ExampleScreenTest, LeavingWhileConnectingKeepsTheConnectionAndDropsTheMessage) {
  tester.tap(tester.descendant(row("t"), tester.text("Connect")));
  // Leaves the page with the connection still pending. The three seconds pumped next cover the
  // whole delay, and the id is then read from the container, as no screen shows it any more.
  router.go("/settings");
  tester.pump(std::chrono::seconds(3));
  EXPECT_EQ(tester.container().read(connectionProvider), "t");
  EXPECT_FALSE(tester.exists(tester.textContaining("Connected to")));
}

// Goes through both answers: Cancel must leave the row, and a second long press followed by Delete
// must remove it.
TEST_F(ExampleScreenTest, DeletingAsksFirst) {
  tester.longPress(row("o"));
  tester.tap(tester.text("Cancel"));
  EXPECT_TRUE(tester.exists(row("o")));
  tester.longPress(row("o"));
  EXPECT_TRUE(tester.exists(tester.text("Delete Oslo?")));
  tester.tap(tester.text("Delete"));
  EXPECT_FALSE(tester.exists(row("o")));
}

TEST_F(ExampleScreenTest, TheSortMenuOrdersTheRows) {
  EXPECT_EQ(tester.texts()[1], "Oslo");  // after the title
  tester.tap(tester.tooltip("Sort"));
  tester.tap(tester.text("By ping"));
  auto texts = tester.texts();
  std::vector<std::string> names;
  for (const auto& t : texts) {
    // Picks the row titles out of the other texts on the screen, such as pings and button labels,
    // in the order in which texts() gives them.
    if (t == "Paris" || t == "Tokyo" || t == "Oslo") names.push_back(t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Oslo", "Paris", "Tokyo"}));
}

TEST_F(ExampleScreenTest, TheAddPageHandsBackAServerOrNothing) {
  tester.tap(tester.key(Key("add")));
  EXPECT_EQ(router.location(), "/servers/add");
  tester.enterText(tester.key(Key("name")), "Lima");
  tester.tap(tester.text("Save"));
  EXPECT_EQ(router.location(), "/");
  EXPECT_TRUE(tester.exists(tester.text("Added Lima")));
  EXPECT_TRUE(tester.exists(row("Lima")));

  tester.tap(tester.key(Key("add")));
  router.handleBack();
  tester.pump();
  EXPECT_EQ(router.location(), "/");
  // Three servers to begin with and Lima make four. The second visit ended with back instead of
  // Save, so it must not add a fifth.
  EXPECT_EQ(tester.container().read(serversProvider).size(), 4u);
}

}  // namespace
}  // namespace ui
