#pragma once

// The dialog that builds an own proxy server's share link from values typed by hand, for when
// no link of it is at hand.

#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

struct ManualServerFields {
  std::string host;
  std::string port;
  std::string uuid;
  std::string publicKey;
  std::string shortId;
  std::string decoy;
  std::string lanSubnet;
};

// The share link of the typed values; none while the address, the port (1 to 65535), the
// access key or the public key is missing.
std::optional<std::string> manualServerLink(const ManualServerFields& fields);

// The link, or none when the dialog was cancelled or dismissed.
ui::Task<std::optional<std::string>> showMyServerManualDialog(ui::SafeContext c);

}  // namespace app
