/*
 * Turns the loosely typed arguments of an overlay call into an OverlayCall, and condenses that
 * into one string that can be compared with an earlier one. An empty target list still gives a
 * call, unlike a missing one.
 */
#include "runner/overlays/overlay_targets.h"

#include "runner/channel_args.h"

std::optional<OverlayCall> readOverlayCall(bool enabled, const ui::Value& args) {
  const ui::Value* targets = args.isMap() ? args.find(ui::Value("targets")) : nullptr;
  if (!enabled || !targets || !targets->isList()) return std::nullopt;
  OverlayCall call;
  call.accounts = static_cast<std::int32_t>(intArg(args, "accounts", 1));
  call.hint = stringArg(args, "hint", "");
  for (const ui::Value& entry : targets->asList()) {
    Target t;
    t.clientId = stringArg(entry, "clientId", "");
    t.path = stringArg(entry, "path", "");
    t.running = argBool(entry, "running");
    t.remote = argBool(entry, "remote");
    t.owner = argBool(entry, "owner");
    call.targets.push_back(std::move(t));
  }
  return call;
}

// Covers every field, with the targets in list order: a field added to Target must be added here
// too, or its change goes unnoticed. Two accounts, hint "hi" and a running, owned, not remote
// target a at /x give "acc=2;hint=hi;a@/x:101".
std::string overlaySignature(const OverlayCall& call) {
  std::string sig = "acc=" + std::to_string(call.accounts) + ";hint=" + call.hint;
  for (const Target& t : call.targets) {
    sig += ";" + t.clientId + "@" + t.path + ":";
    sig += t.running ? '1' : '0';
    sig += t.remote ? '1' : '0';
    sig += t.owner ? '1' : '0';
  }
  return sig;
}
