/*
 * Runs a test's commands inside the real core by polling a file and appending the answers to a
 * report. takeCommands spawns the endless loop in Commands::run, which hands each new line to
 * perform and closes it with a "done" line. perform finds its target among the primitives, listed
 * in tree order, so "last" and "after" in the helpers refer to that order. Input goes through the
 * view, navigation through the router of the last page that has one. A command that throws is
 * reported as "failed" and the loop goes on.
 */
#include "core_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/features/premium/credential_qr.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/router/router.h"
#include "ui/widgets/element.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Lists a parent before its children and siblings in visiting order. The searches below depend on
// that order. A view without a root gives an empty list.
std::vector<ui::PrimitiveElement*> primitives(ui::View& view) {
  std::vector<ui::PrimitiveElement*> found;
  std::function<void(ui::Element&)> walk = [&](ui::Element& e) {
    if (auto* p = dynamic_cast<ui::PrimitiveElement*>(&e)) found.push_back(p);
    e.visitChildren(walk);
  };
  if (view.rootElement()) walk(*view.rootElement());
  return found;
}

// Matches whole strings only: a text primitive's text, a tooltip, a message or the widget's key.
bool names(ui::PrimitiveElement& e, const std::string& wanted) {
  const auto& props = e.props();
  if (e.primitive().kind() == "text" && props.getString("text") == wanted) return true;
  if (props.getString("tooltip") == wanted || props.getString("message") == wanted) return true;
  return e.widget().key() == ui::Key(wanted);
}

// A later match replaces an earlier one, so a dialog's button wins over one of the same name on
// the page beneath. Null when nothing matches.
ui::PrimitiveElement* lastNamed(ui::View& view, const std::string& wanted) {
  ui::PrimitiveElement* found = nullptr;
  for (auto* e : primitives(view)) {
    if (names(*e, wanted)) found = e;
  }
  return found;
}

// The element itself or the nearest primitive above it that takes `kind`.
ui::PrimitiveElement* takerOf(ui::PrimitiveElement* e, ui::EventKind kind) {
  // The walk starts at the element itself, and a null start gives null, so lastNamed's result can
  // be passed on unchecked. "events" is a bit mask, tested for the one kind wanted.
  for (ui::Element* at = e; at; at = at->parent()) {
    auto* p = dynamic_cast<ui::PrimitiveElement*>(at);
    if (p && (p->props().getInt("events") & ui::eventBit(kind))) return p;
  }
  return nullptr;
}

// Takes the first primitive that accepts focus from e onwards, e included. The search does not end
// with e's subtree, so a key without a field inside yields the next field in the tree. A null e
// never matches and gives null.
ui::PrimitiveElement* fieldBelow(ui::View& view, ui::PrimitiveElement* e) {
  bool inside = false;
  for (auto* p : primitives(view)) {
    if (p == e) inside = true;
    if (!inside) continue;
    if (p->props().getInt("events") & ui::eventBit(ui::EventKind::focus)) return p;
  }
  return nullptr;
}

// The texts inside an element, joined by blanks: a button's label.
std::string textBelow(ui::Element& top) {
  std::string joined;
  std::function<void(ui::Element&)> walk = [&](ui::Element& e) {
    auto* p = dynamic_cast<ui::PrimitiveElement*>(&e);
    if (p && p->primitive().kind() == "text") {
      std::string text = p->props().getString("text");
      std::replace(text.begin(), text.end(), '\n', ' ');
      joined += (joined.empty() ? "" : " ") + text;
    }
    e.visitChildren(walk);
  };
  walk(top);
  return joined;
}

// Whether a route drawn after the element, on a navigator the element sits in, covers it (a
// dialog over the page; not the shell's page beside its rail).
bool covered(const std::vector<ui::PrimitiveElement*>& all, std::size_t index) {
  // The element and all its ancestors, for testing whether a navigator holds it.
  std::set<const ui::Element*> above;
  for (const ui::Element* e = all[index]; e; e = e->parent()) above.insert(e);
  for (std::size_t j = index + 1; j < all.size(); ++j) {
    if (all[j]->primitive().kind() != "route") continue;
    for (const ui::Element* e = all[j]->parent(); e; e = e->parent()) {
      auto* p = dynamic_cast<const ui::PrimitiveElement*>(e);
      if (p && p->primitive().kind() == "navigator") {
        if (above.count(e)) return true;
        // Only the route's nearest navigator counts. Going further up could reach an outer
        // navigator that holds both the rail and the page beside it, and the rail's buttons would
        // count as covered.
        break;
      }
    }
  }
  return false;
}

constexpr auto kPoll = 5ms;
// At most 600 polls of 5 ms for one command's drawing, counted in polls and not by a clock.
constexpr auto kDrawnLimit = 3000ms;

std::string placed(const ui::Rect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f", r.x, r.y, r.width, r.height);
  return text;
}

// Holds a reference to the view and is used by its own coroutine across every suspension, so both
// must outlive run.
class Commands {
 public:
  Commands(ui::View& view, std::string dir) : view_(view), dir_(std::move(dir)) {}

  ui::Task<void> run() {
    // Lines already performed, kept across polls: with 2 done and 3 lines in the file, only the
    // third runs. The file must therefore only grow.
    std::size_t done = 0;
    while (true) {
      co_await ui::delay(kPoll);
      std::ifstream in(dir_ + "/commands");
      std::vector<std::string> lines;
      // A last line counts even without its newline, so the writer has to append each line in one
      // piece.
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      for (; done < lines.size(); ++done) {
        perform(lines[done]);
        // What changed is painted, and the renderer's rectangles of it are in; a core that
        // keeps drawing is not waited for beyond the limit.
        for (auto waited = 0ms; !view_.drawn() && waited < kDrawnLimit; waited += kPoll) {
          co_await ui::delay(kPoll);
        }
        // The count starts at 1 and this line comes after the command's own answers, since the
        // client stops reading the answer here.
        report("done " + std::to_string(done + 1));
      }
    }
  }

 private:
  // Splits at the first blank only: "tap Change the PIN" gives "tap" and "Change the PIN". A word
  // that matches no branch does nothing and is still answered with "done".
  void perform(const std::string& line) {
    auto space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (word == "go") {
        router().go(rest);
      } else if (word == "tap") {
        send(takerOf(lastNamed(view_, rest), ui::EventKind::tap), ui::EventKind::tap);
      } else if (word == "choose") {
        auto blank = rest.find(' ');
        std::string kind = rest.substr(0, blank);
        ui::PrimitiveElement* found = nullptr;
        for (auto* e : primitives(view_)) {
          if (e->primitive().kind() == kind) found = e;
        }
        // A missing or unreadable number makes stoi throw, which ends in a "failed" line.
        send(found, ui::EventKind::changed, std::int64_t(std::stoi(rest.substr(blank + 1))));
      } else if (word == "focus") {
        send(fieldBelow(view_, lastNamed(view_, rest)), ui::EventKind::focus);
      } else if (word == "field") {
        auto* field = fieldBelow(view_, lastNamed(view_, rest));
        if (!field) throw std::runtime_error("not shown: " + rest);
        report("field " + field->props().getString("text"));
      } else if (word == "texts") {
        for (auto* e : primitives(view_)) {
          if (e->primitive().kind() == "textField" && e->props().find("error")) {
            report("error " + e->props().getString("error"));
          }
          if (e->primitive().kind() != "text") continue;
          std::string text = e->props().getString("text");
          // The report is read line by line, so a line break inside a text would split its answer.
          std::replace(text.begin(), text.end(), '\n', ' ');
          report("text " + text);
        }
      } else if (word == "push") {
        router().push(rest);
      } else if (word == "width") {
        report("width " + std::to_string(int(view_.window().size.width)));
      } else if (word == "where") {
        report("location " + router().location());
        int routes = 0;
        for (auto* e : primitives(view_)) routes += e->primitive().kind() == "route";
        report("routes " + std::to_string(routes));
      } else if (word == "buttons") {
        auto all = primitives(view_);
        for (std::size_t i = 0; i < all.size(); ++i) {
          const auto kind = all[i]->primitive().kind();
          if (kind != "button" && kind != "menuItem") continue;
          std::string label = textBelow(*all[i]);
          auto rect = view_.rectOf(all[i]->id());
          // A button needs a label, a known rectangle and no route over it to be listed.
          if (!label.empty() && rect && !covered(all, i)) {
            report("button " + placed(*rect) + " " + label);
          }
        }
      } else if (word == "enabled") {
        auto* e = takerOf(lastNamed(view_, rest), ui::EventKind::tap);
        if (!e) throw std::runtime_error("not shown: " + rest);
        // A primitive without the property counts as enabled. One that nothing tappable encloses
        // is a failure, not a "no".
        report(std::string("enabled ") + (e->props().getBool("enabled", true) ? "yes" : "no"));
      } else if (word == "rect") {
        auto* e = takerOf(lastNamed(view_, rest), ui::EventKind::tap);
        auto rect = e ? view_.rectOf(e->id()) : std::nullopt;
        if (!rect) throw std::runtime_error("not shown: " + rest);
        report("rect " + placed(*rect));
      } else if (word == "qr") {
        // Spawned and not awaited, so "done" does not depend on the dialog's task ending.
        ui::spawn(app::showQrDialog(*lastPage(), rest, "Scan me", "QR"));
      }
    } catch (const std::exception& e) {
      report(std::string("failed ") + e.what());
    }
  }

  // Throws instead of returning an empty list, which is what lets lastPage call back() directly.
  std::vector<ui::PrimitiveElement*> pages() {
    std::vector<ui::PrimitiveElement*> found;
    for (auto* e : primitives(view_)) {
      if (e->primitive().kind() == "scaffold") found.push_back(e);
    }
    if (found.empty()) throw std::runtime_error("no page");
    return found;
  }
  ui::Element* lastPage() { return pages().back(); }
  // Pages outside the router (the first-run notice) come first.
  ui::Router& router() {
    // Tries the last page first and steps back past pages for which Router::of throws.
    auto all = pages();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      try {
        return ui::Router::of(**it);
      } catch (const std::exception&) {
      }
    }
    throw std::runtime_error("no router");
  }

  // A null target from any of the searches ends here as an exception, which perform reports.
  void send(ui::PrimitiveElement* target, ui::EventKind kind, ui::Value value = {}) {
    if (!target) throw std::runtime_error("nothing takes it");
    view_.handleInput({.target = target->id(), .kind = kind, .value = std::move(value)});
  }

  void report(const std::string& line) {
    // Opened for appending and flushed for each line, so the client can read an answer while later
    // ones are still to come.
    std::ofstream(dir_ + "/report", std::ios::app) << line << '\n' << std::flush;
  }

  ui::View& view_;
  std::string dir_;
};

}  // namespace

void takeCommands(const ui::CoreHost& host) {
  const char* dir = std::getenv("SKELVAN_TEST_COMMANDS");
  if (!dir) return;
  auto* commands = new Commands(host.view, dir);  // as long as the process
  // run starts with a delay, so no command is performed before this call returns.
  ui::spawn(commands->run());
}

}  // namespace e2e
