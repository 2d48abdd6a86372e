/*
 * Carries out one VPN action with no interface: asks the host which one, runs it on the VPN
 * rotation object, then tells the host "done" or "failed" with the exception's text.
 */
#include "app/features/providers/vpn_providers.h"
#include "app/headless_core.h"

namespace app {

ui::Task<void> overlayActionMain(HeadlessHost host) {
  HeadlessCore core(host, "skelvan/overlay_action");
  // Carries the error out of the handler, because co_await is not allowed inside a catch block.
  std::string failure;
  try {
    std::string action = "change_server";
    try {
      auto asked = core.host().invoke("getAction");
      ui::Value answer = co_await std::move(asked);
      if (answer.isString()) action = answer.asString();
    } catch (...) {
      // No answer: the default action.
    }
    auto& container = core.open();
    auto rotation = container.read(vpnRotationProvider);
    // Any other string, known or not, rotates.
    if (action == "repair") {
      co_await rotation->repairConnection();
    } else {
      co_await rotation->rotateToNextForeignServer();
    }
    core.dispose();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    auto told = core.tell("done");
    co_await std::move(told);
  } else {
    auto told = core.tell("failed", failure);
    co_await std::move(told);
  }
}

}  // namespace app
