#pragma once

// Why a connect (or the boot-VPN switch) refused to go on. Each message is fixed.

#include <stdexcept>
#include <string>

namespace app {

class VpnOwnedByOtherAccount : public std::runtime_error {
 public:
  explicit VpnOwnedByOtherAccount(std::string ownerSlot)
      : std::runtime_error("VPN is already connected under another account"),
        ownerSlot_(std::move(ownerSlot)) {}

  // Client id of the account slot whose tunnel is running.
  const std::string& ownerSlot() const noexcept { return ownerSlot_; }

 private:
  std::string ownerSlot_;
};

class VpnPermissionDenied : public std::runtime_error {
 public:
  VpnPermissionDenied() : std::runtime_error("VPN permission was denied by the user") {}
};

class VpnNoServersInScope : public std::runtime_error {
 public:
  VpnNoServersInScope() : std::runtime_error("no eligible servers in the selected scope") {}
};

}  // namespace app
