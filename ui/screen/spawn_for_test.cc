/*
 * Checks what becomes of asynchronous work when the widget that started it leaves the tree. A
 * Probe holds the work behind a gate: a test taps a worker to start it, may replace the tree with
 * "gone", then opens the gate and reads the log. The same four ways of starting work run once for
 * a widget that has left and once for one still shown. Other tests cover handles kept past their
 * widget, pops that end their own route, and runToEnd, whose work finishes without the widget.
 */
#include "ui/screen/spawn_for.h"

#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// Work from elsewhere that a widget awaits: it goes on when the widget has gone.
struct Probe {
  // Nothing is logged until this completes, so the test decides whether the widget leaves before
  // or after the wait ends.
  Completer<void> gate;
  std::vector<std::string> log;

  // It takes no context and so belongs to no widget. The frame uses the Probe after the wait, so
  // the Probe must outlive it.
  Task<void> save() {
    co_await gate.future();
    log.push_back("saved");
  }
};

// The ways a widget starts asynchronous work; each touches the widget after its wait.
enum class Start { memberCoroutine, stateLambda, consumerLambda, contextCoroutine };

class Worker : public StatefulWidget {
 public:
  Worker(Start how, Probe& probe) : how(how), probe(&probe) {}
  std::unique_ptr<StateBase> createState() const override;
  Start how;
  // Not owned; the probe lives in the test, or in the Started that shows this widget.
  Probe* probe;
};

// The documented way of old: wait, then check `mounted` before touching the state.
class WorkerState : public State<Worker> {
 public:
  WidgetPtr build(BuildContext& context) override {
    BuildContext* ctx = &context;
    return TextButton({.onPressed = [this, ctx] { start(*ctx); },
                       .child = Text("done " + std::to_string(done_))});
  }

 private:
  void start(BuildContext& context) {
    switch (widget().how) {
      case Start::memberCoroutine:
        spawn(work());
        break;
      case Start::stateLambda:
        // The SafeContext goes unused, but spawnFor ties the lambda to this state. That is why it
        // may use `this` after the wait without checking `mounted`.
        spawnFor(*this, [this](SafeContext) -> Task<void> {
          co_await widget().probe->save();
          finish();
        });
        break;
      case Start::contextCoroutine:
        spawn(contextWork(context, *widget().probe));
        break;
      // Nothing to start here: workerFor gives this case to ConsumerWorker. The label keeps the
      // switch covering each enumerator.
      case Start::consumerLambda:
        break;
    }
  }
  Task<void> work() {
    co_await widget().probe->save();
    if (!mounted()) co_return;
    finish();
  }
  // Static, so the context argument is the only link to the widget; there is no `this` of the
  // state. The line after the wait reads the context, which would be a dead element if the
  // coroutine woke up after the widget had gone.
  static Task<void> contextWork(BuildContext& context, Probe& probe) {
    co_await probe.save();
    probe.log.push_back("after in " + context.widget().debugName());
  }
  void finish() {
    widget().probe->log.push_back("after");
    setState([this] { ++done_; });
  }

  int done_ = 0;
};

std::unique_ptr<StateBase> Worker::createState() const { return std::make_unique<WorkerState>(); }

class ConsumerWorker : public ConsumerWidget {
 public:
  explicit ConsumerWorker(Probe& probe) : probe(&probe) {}
  WidgetPtr build(BuildContext& context, WidgetRef&) const override {
    BuildContext* ctx = &context;
    // A local copy lets the handlers capture the pointer itself; naming the member inside them
    // would capture the widget object instead.
    Probe* p = probe;
    return TextButton({.onPressed =
                           [ctx, p] {
                             spawnFor(*ctx, [p](SafeContext c) -> Task<void> {
                               co_await p->save();
                               p->log.push_back("after");
                               c.showMessage("finished");
                             });
                           },
                       .child = Text("done 0")});
  }
  Probe* probe;
};

// Both widgets first show a button "done 0", so Started can tap either without knowing which it
// got.
WidgetPtr workerFor(Start how, Probe& probe) {
  if (how == Start::consumerLambda) return make<ConsumerWorker>(probe);
  return make<Worker>(how, probe);
}

const std::pair<const char*, Start> kStarts[] = {
    {"member coroutine of the state", Start::memberCoroutine},
    {"lambda given to spawnFor by a state", Start::stateLambda},
    {"lambda given to spawnFor by a consumer", Start::consumerLambda},
    {"coroutine taking the context", Start::contextCoroutine},
};

// A worker shown and started, waiting at its gate.
struct Started {
  explicit Started(Start how) {
    tester.pumpWidget(App({.home = workerFor(how, probe)}));
    tester.tap(tester.text("done 0"));
  }
  void openGate() {
    probe.gate.complete();
    // Completing the gate only makes the waiting work ready; the pump gives it the chance to run.
    tester.pump();
  }
  WidgetTester tester;
  Probe probe;
};

TEST(SpawnForTest, WorkOfAWidgetThatLeftNeverWakesUpButWhatItAwaitedFinishes) {
  for (auto [name, how] : kStarts) {
    SCOPED_TRACE(name);
    Started work(how);
    // The widget leaves while its work is still waiting at the gate, which is the order this test
    // is about.
    work.tester.pumpWidget(Text("gone"));
    work.openGate();
    // "saved" alone means the awaited save ran to its end while the code after the wait did not; a
    // resumed worker would have added an "after" entry.
    EXPECT_EQ(work.probe.log, std::vector<std::string>{"saved"});
    EXPECT_TRUE(work.tester.exists(work.tester.text("gone")));
  }
}

TEST(SpawnForTest, WorkOfAWidgetStillShownGoesOn) {
  for (auto [name, how] : kStarts) {
    SCOPED_TRACE(name);
    Started work(how);
    work.openGate();
    const auto& probe = work.probe;
    WidgetTester& tester = work.tester;
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(probe.log.size(), 2u);
    EXPECT_EQ(probe.log[0], "saved");
    // Only the prefix is compared, since the coroutine taking the context logs "after in "
    // followed by a widget name.
    EXPECT_TRUE(probe.log[1].starts_with("after")) << probe.log[1];
    // Only these two end in finish(), which raises the count from 0 to 1. The consumer shows a
    // message instead, and the context coroutine only logs.
    if (how == Start::stateLambda || how == Start::memberCoroutine) {
      EXPECT_TRUE(tester.exists(tester.text("done 1")));
    }
    if (how == Start::consumerLambda) EXPECT_TRUE(tester.exists(tester.text("finished")));
  }
}

// Shows an app whose home page says "here"; a handle on that page.
std::optional<SafeContext> showHome(WidgetTester& tester) {
  // The App keeps the builder after this function returns, so the slot is shared rather than a
  // local held by reference. The caller gets a copy, which later builds do not change.
  auto kept = std::make_shared<std::optional<SafeContext>>();
  tester.pumpWidget(App({.home = builder([kept](BuildContext& context) {
                           kept->emplace(context);
                           return Text("here");
                         })}));
  return *kept;
}

TEST(SpawnForTest, AHandleOutlivingItsWidgetDoesNothingAndSaysSo) {
  WidgetTester tester;
  std::optional<SafeContext> kept = showHome(tester);
  ASSERT_TRUE(kept->mounted());
  tester.pumpWidget(Text("gone"));

  EXPECT_FALSE(kept->mounted());
  EXPECT_THROW(kept->context(), std::logic_error);
  EXPECT_THROW(kept->theme(), std::logic_error);
  kept->showMessage("lost");
  kept->pop();
  // The outer optional tells whether the await finished, the inner one is the dialog's own answer.
  // An empty outer value would mean the coroutine is still waiting.
  std::optional<std::optional<int>> result;
  // Starts as true so that the false expected below must have come from confirm.
  bool confirmed = true;
  runToEnd([&]() -> Task<void> {
    auto dialog =
        kept->showDialog<int>([](BuildContext&, const Close<int>&) { return Text("never"); });
    result = co_await std::move(dialog);
    auto answer = kept->confirm({.title = "Sure?"});
    confirmed = co_await std::move(answer);
  });
  tester.pump();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"gone"});
}

TEST(SpawnForTest, TheAwaiterOfADroppedTaskHearsItWasDropped) {
  WidgetTester tester;
  Probe probe;
  tester.pumpWidget(App({.home = builder([](BuildContext&) { return Text("here"); })}));
  BuildContext& context = tester.element(tester.text("here"));
  // The context argument makes this task belong to the widget. The lambda below takes no such
  // argument and runs under runToEnd, so it survives to catch the exception.
  auto waitFor = [](BuildContext& context, Probe& probe) -> Task<int> {
    co_await probe.save();
    co_return int(context.depth());
  };
  std::string outcome = "running";
  runToEnd([&]() -> Task<void> {
    try {
      co_await waitFor(context, probe);
      outcome = "value";
    } catch (const TaskDropped&) {
      outcome = "dropped";
    }
  });
  // Dropping the widget during the wait should end as "dropped"; "running" would mean the awaiter
  // was never told, and "value" that the task went on.
  tester.pumpWidget(Text("gone"));
  probe.gate.complete();
  tester.pump();
  EXPECT_EQ(outcome, "dropped");
}

TEST(SpawnForTest, WorkOfAWidgetThatHasGoneDoesNotStart) {
  WidgetTester tester;
  std::optional<SafeContext> kept = showHome(tester);
  tester.pumpWidget(Text("gone"));
  bool ran = false;
  auto work = [&ran](SafeContext) -> Task<void> {
    ran = true;
    co_return;
  };
  // The handle is already dead when the coroutine is created, so not even the part of the body
  // before a first wait may run.
  spawn(work(*kept));
  tester.pump();
  EXPECT_FALSE(ran);
}

TEST(SafeContextTest, PopEndsItsOwnRouteWhateverOpenedOverItAndNothingOnceItHasGone) {
  WidgetTester tester;
  tester.pumpWidget(App({.home = Text("home")}));
  NavigatorState& navigator = Navigator::of(tester.element(tester.text("home")));
  std::optional<SafeContext> form;
  auto formShown = navigator.push(pageRoute([&form](BuildContext& context) {
    // Taken inside the pushed page, so the handle finds that page's route and not the home route.
    form.emplace(context);
    return Text("form");
  }));
  tester.pump();
  // The started future lets the test ask later whether the dialog's awaiter was released.
  auto dialog =
      start(showDialog<int>(tester.element(tester.text("form")),
                            [](BuildContext&, const Close<int>&) { return Text("dialog"); }));
  tester.pump();
  ASSERT_TRUE(tester.exists(tester.text("dialog")));

  form->pop();  // after a save, say, while a dialog happened to open
  tester.pump();
  // Ending the form's route also takes away the dialog opened over it, and both awaiters complete
  // instead of waiting on.
  EXPECT_FALSE(tester.exists(tester.text("dialog")));
  EXPECT_FALSE(tester.exists(tester.text("form")));
  EXPECT_TRUE(formShown.isCompleted());
  EXPECT_TRUE(dialog.isCompleted());

  // The handle's route has gone, so a second pop must not fall through to the home page.
  form->pop();
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("home")));
}

TEST(SafeContextTest, APopWithAValueEndsItsOwnRouteWithIt) {
  WidgetTester tester;
  tester.pumpWidget(App({.home = Text("home")}));
  NavigatorState& navigator = Navigator::of(tester.element(tester.text("home")));
  std::optional<SafeContext> picker;
  auto picked =
      start(resultAs<std::string>(navigator.push(pageRoute([&picker](BuildContext& context) {
        picker.emplace(context);
        return Text("picker");
      }))));
  tester.pump();
  auto menu = start(showDialog<int>(tester.element(tester.text("picker")),
                                    [](BuildContext&, const Close<int>&) { return Text("menu"); }));
  tester.pump();
  // The literal is converted on its way through pop, so the awaiter reads a std::string. The
  // dialog on top does not receive it, since the value belongs to the picker's route.
  picker->pop("Oslo");
  tester.pump();
  ASSERT_TRUE(picked.isCompleted());
  // Reading the result directly is fine because completion was asserted just before.
  EXPECT_EQ(picked.await_resume(), std::optional<std::string>("Oslo"));
  EXPECT_FALSE(tester.exists(tester.text("menu")));
}

// A sequence a widget started that must finish: both steps run though the widget goes; only
// what the widget would do after it is dropped.
TEST(RunToEndTest, WorkThatMustFinishOutlivesItsWidgetAndOnlyTheTailIsDropped) {
  WidgetTester tester;
  Probe first, second;
  std::vector<std::string> tail;
  // It takes only probes, nothing that ties it to a widget, so runToEnd accepts it.
  auto sequence = [](Probe& a, Probe& b) -> Task<void> {
    co_await a.save();
    co_await b.save();
  };
  tester.pumpWidget(App({.home = builder([&](BuildContext& context) {
                           auto go = asyncCallback(context, [&](SafeContext) -> Task<void> {
                             // Two lifetimes meet here: the sequence runs on its own, while the
                             // lambda awaiting it belongs to the button's page and is dropped with
                             // it.
                             auto done = runToEnd(sequence(first, second));
                             co_await done;
                             tail.push_back("told");
                           });
                           return TextButton({.onPressed = go, .child = Text("go")});
                         })}));
  tester.tap(tester.text("go"));
  tester.pumpWidget(Text("gone"));
  first.gate.complete();
  tester.pump();
  // The second gate opens only after the widget has gone and the first save has ended, so a log
  // entry here proves that the sequence moved on to its next step by itself.
  second.gate.complete();
  tester.pump();
  EXPECT_EQ(first.log, std::vector<std::string>{"saved"});
  EXPECT_EQ(second.log, std::vector<std::string>{"saved"}) << "the sequence stopped halfway";
  EXPECT_TRUE(tail.empty());
}

TEST(RunToEndTest, RefusesWorkThatBelongsToAWidget) {
  WidgetTester tester;
  std::optional<SafeContext> kept = showHome(tester);
  Probe probe;
  auto owned = [](SafeContext, Probe& probe) -> Task<void> { co_await probe.save(); };
  // The SafeContext argument gives the task an owner that could drop it halfway, so the call
  // throws at once instead of starting work it could not promise to finish.
  EXPECT_THROW(runToEnd(owned(*kept, probe)), std::logic_error);
}

TEST(SpawnForTest, ARefreshOutlivingItsIndicatorLeavesItAlone) {
  WidgetTester tester;
  Completer<void> gate;
  bool refreshed = false;
  tester.pumpWidget(RefreshIndicator(
      [&]() -> Task<void> {
        co_await gate.future();
        refreshed = true;
      },
      Text("list")));
  tester.send(tester.single(tester.kind("refresh")), EventKind::refresh);
  // The gate is still closed, so the indicator has to show that it is waiting.
  EXPECT_TRUE(tester.node(tester.kind("refresh")).props.getBool("refreshing"));
  tester.pumpWidget(Text("gone"));
  gate.complete();
  tester.pump();
  // The callback finishes after the indicator has left, and whatever the indicator does afterwards
  // must not reach its old state.
  EXPECT_TRUE(refreshed);
}

}  // namespace
}  // namespace ui
