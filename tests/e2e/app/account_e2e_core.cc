// The real core with the service's API aimed at the test's stand-in, for the account test. It
// writes what the window shows to the report file "SKELVAN_TEST_DIR/report" ("texts A | B | …"
// whenever the shown texts change, "done LINE" for each command run) and reads
// "SKELVAN_TEST_DIR/commands" every 100 ms, each new line once: "tap TEXT" presses the control that
// shows TEXT (the topmost one), "type LABEL<TAB> TEXT" types TEXT into the field labelled LABEL,
// "tip TOOLTIP" presses the control with that tooltip, "rail N" picks destination N of the
// navigation rail. Both go in through the core's input entry, as the renderer's events do.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/core_entry.h"
#include "app/features/providers/providers.h"
#include "app/main.h"
#include "core_test_env.h"
#include "platform/support_dir.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/render/input.h"
#include "ui/widgets/element.h"
#include "ui/widgets/view.h"

namespace {

using e2e::env;
using e2e::readFile;

using namespace std::chrono_literals;

class Driver {
 public:
  Driver(ui::View& view, std::string dir) : view_(view), dir_(std::move(dir)) {}

  ui::Task<void> run() {
    for (;;) {
      co_await ui::delay(100ms);
      snapshot_ = view_.snapshot();
      parents_.clear();
      for (const auto& [id, node] : snapshot_) {
        for (auto child : node.children) parents_[child] = id;
      }
      reportTexts();
      runCommands();
    }
  }

 private:
  std::vector<ui::render::NodeId> walk() const {
    std::vector<ui::render::NodeId> order;
    std::vector<ui::render::NodeId> stack{view_.rootNode()};
    while (!stack.empty()) {
      auto id = stack.back();
      stack.pop_back();
      auto found = snapshot_.find(id);
      if (found == snapshot_.end()) continue;
      order.push_back(id);
      const auto& children = found->second.children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return order;
  }

  void reportTexts() {
    std::string line = "texts";
    for (auto id : walk()) {
      const auto& node = snapshot_.at(id);
      if (node.kind == "text") line += " | " + node.props.getString("text");
    }
    if (line == lastTexts_) return;
    lastTexts_ = line;
    std::ofstream(dir_ + "/report", std::ios::app) << line << '\n' << std::flush;
  }

  ui::render::NodeId last(const std::function<bool(const ui::render::Node&)>& match) const {
    ui::render::NodeId found = 0;
    for (auto id : walk()) {
      if (match(snapshot_.at(id))) found = id;
    }
    return found;
  }

  ui::render::NodeId handlerAbove(ui::render::NodeId id, ui::EventKind kind) const {
    for (auto p = id; p;) {
      if (snapshot_.at(p).props.getInt("events") & ui::eventBit(kind)) return p;
      auto up = parents_.find(p);
      p = up == parents_.end() ? 0 : up->second;
    }
    return 0;
  }

  void runCommands() {
    std::istringstream lines(readFile(dir_ + "/commands"));
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
      if (index++ < done_) continue;
      // One line per look, and a line whose control is not on screen yet waits for a later
      // one.
      if (runCommand(line)) {
        ++done_;
        std::ofstream(dir_ + "/report", std::ios::app) << "done " << line << '\n' << std::flush;
      }
      return;
    }
  }

  bool runCommand(const std::string& line) {
    if (line.rfind("tap ", 0) == 0) {
      std::string text = line.substr(4);
      auto target = handlerAbove(last([&](const ui::render::Node& n) {
                                   return n.kind == "text" && n.props.getString("text") == text;
                                 }),
                                 ui::EventKind::tap);
      if (!target) return false;
      view_.handleInput({target, ui::EventKind::tap});
    } else if (line.rfind("rail ", 0) == 0) {
      std::vector<ui::render::NodeId> destinations;
      for (auto id : walk()) {
        if (snapshot_.at(id).kind == "destination") destinations.push_back(id);
      }
      std::size_t index = std::stoul(line.substr(5));
      if (index >= destinations.size()) return false;
      view_.handleInput({destinations[index], ui::EventKind::tap});
    } else if (line.rfind("tip ", 0) == 0) {
      std::string tip = line.substr(4);
      auto target = handlerAbove(
          last([&](const ui::render::Node& n) { return n.props.getString("tooltip") == tip; }),
          ui::EventKind::tap);
      if (!target) return false;
      view_.handleInput({target, ui::EventKind::tap});
    } else if (line.rfind("type ", 0) == 0) {
      auto tab = line.find('\t', 5);
      if (tab == std::string::npos) return true;
      std::string label = line.substr(5, tab - 5);
      std::string text = line.substr(tab + 1);
      auto field = last([&](const ui::render::Node& n) {
        return n.kind == "textField" && n.props.getString("label") == label;
      });
      if (!field) return false;
      view_.handleInput({field, ui::EventKind::focus});
      view_.handleInput({field, ui::EventKind::changed, {}, {}, {}, ui::Value(text)});
    }
    return true;
  }

  ui::View& view_;
  std::string dir_;
  std::map<ui::render::NodeId, ui::render::Node> snapshot_;
  std::map<ui::render::NodeId, ui::render::NodeId> parents_;
  std::string lastTexts_;
  int done_ = 0;
};

}  // namespace

void app::coreMain(const CoreHost& host) {
  platform::http::HttpClientOptions http;
  http.trustedCaPem = readFile(env("SKELVAN_TEST_CA"));
  const std::string api = env("SKELVAN_TEST_API");
  auto service = std::make_shared<BillingApiService>(
      BillingApiTransport::create(BillingApiConfig{api, api, http}));
  auto* core = new CoreApp({.messenger = host.messenger,
                            .view = host.view,
                            .supportDirectory = platform::supportDirectory(),
                            .arguments = host.arguments,
                            .overrides = {billingApiServiceProvider.overrideWithValue(service)}});
  ui::spawn(core->main());
  auto* driver = new Driver(host.view, env("SKELVAN_TEST_DIR"));
  ui::spawn(driver->run());
}
