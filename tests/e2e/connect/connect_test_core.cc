// A core for the end-to-end connect test: the core's own VPN side (settings store, server list,
// channel proxy, controller) on the program's channels, driven by the test through a file. It
// stands in for the app's entry, which the program finds in the executable before the core's
// library. Its work folder comes as "--dir=PATH" and holds:
//   report        "client ID", "state NAME" for every tunnel state the core sees,
//                 "COMMAND done" or "COMMAND failed: WHY"
//                 "start MODE LIST" for every "startVpn" with its split mode and packages
//   commands      read every 50 ms; each new line runs once: "connect", "disconnect",
//                 "split-packages" (two applications on the split list) or "split-enable"
//   start-config  the configuration that the last "startVpn" carried
//   settings.json the settings store

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/core_entry.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "core_vpn_side.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/standard_codec.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/view.h"

namespace {

using namespace std::chrono_literals;

std::string g_dir;

void report(const std::string& line) {
  std::ofstream(g_dir + "/report", std::ios::app) << line << '\n' << std::flush;
}

// A text argument as it is, a list of texts joined with commas.
std::string text(const ui::Value& args, const char* key) {
  const ui::Value* value = args.find(ui::Value(key));
  if (!value) return "";
  if (value->isString()) return value->asString();
  std::string joined;
  if (value->isList()) {
    for (const ui::Value& item : value->asList()) {
      joined += (joined.empty() ? "" : ",") + (item.isString() ? item.asString() : "?");
    }
  }
  return joined;
}

// Passes every message on, and keeps the configuration of each "startVpn".
class RecordingMessenger final : public ui::BinaryMessenger {
 public:
  explicit RecordingMessenger(ui::BinaryMessenger& inner) : inner_(inner) {}

  void send(const std::string& channel, ui::Bytes message, Reply onReply) override {
    if (channel == "skelvan/vpn") {
      const ui::MethodCall call = ui::decodeMethodCall(message);
      const ui::Value* config = call.args.isMap() ? call.args.find(ui::Value("config")) : nullptr;
      if (call.method == "startVpn" && config && config->isString()) {
        std::ofstream(g_dir + "/start-config", std::ios::binary) << config->asString();
        report("start " + text(call.args, "splitMode") + " " + text(call.args, "splitPackages"));
      }
    }
    inner_.send(channel, std::move(message), std::move(onReply));
  }
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    inner_.setMessageHandler(channel, std::move(handler));
  }

 private:
  ui::BinaryMessenger& inner_;
};

struct VpnSide {
  explicit VpnSide(ui::BinaryMessenger& programSide) : messenger(programSide) {}

  RecordingMessenger messenger;
  e2e::VpnSideParts parts{messenger, g_dir + "/settings.json"};
  ui::ProviderContainer container{parts.overrides()};
  ui::ProviderSubscription states;
};

std::vector<std::string> commands() {
  std::vector<std::string> lines;
  std::ifstream in(g_dir + "/commands");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ui::Task<void> runCommand(VpnSide& side, const std::string& command) {
  auto controller = side.container.read(app::vpnControllerProvider);
  auto split = side.container.read(app::splitTunnelProvider.notifier());
  try {
    if (command == "connect") {
      co_await controller->connect();
    } else if (command == "disconnect") {
      co_await controller->disconnect();
    } else if (command == "split-packages") {
      std::vector<std::string> packages{"firefox", "curl"};
      auto changed = split->setPackages(std::move(packages));
      co_await std::move(changed);
    } else if (command == "split-enable") {
      auto changed = split->setEnabled(true);
      co_await std::move(changed);
    } else {
      throw std::invalid_argument("unknown command");
    }
    report(command + " done");
  } catch (const std::exception& e) {
    report(command + " failed: " + e.what());
  }
}

ui::Task<void> follow(VpnSide& side) {
  app::Server server = e2e::testServer();
  co_await side.container.read(app::serversProvider.notifier())->add(server);
  co_await side.container.read(app::defaultServerIdProvider.notifier())->set(server.id());
  report("client " + side.parts.repo->getOrCreateClientId());
  side.states = side.container.listen(app::vpnStatusProvider,
                                      [](const auto*, const ui::AsyncValue<app::VpnState>& next) {
                                        if (const app::VpnState* state = next.valueOrNull()) {
                                          report("state " + std::string(app::vpnStateName(*state)));
                                        }
                                      });
  for (std::size_t done = 0;; co_await ui::delay(50ms)) {
    const std::vector<std::string> lines = commands();
    for (; done < lines.size(); ++done) co_await runCommand(side, lines[done]);
  }
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  for (const std::string& arg : host.arguments) {
    if (arg.rfind("--dir=", 0) == 0) g_dir = arg.substr(6);
  }
  // The window shows at the first frame.
  host.view.runApp(ui::SizedBox());
  // Lives as long as the process, like the core's own objects.
  auto* side = new VpnSide(host.messenger);
  ui::spawn(follow(*side));
}
