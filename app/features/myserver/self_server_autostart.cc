// The app's start brings up the own servers whose autostart is on.

#include "app/features/myserver/self_server_controller.h"
#include "app/features/myserver/self_server_wg_controller.h"
#include "app/startup_services.h"

namespace app {
namespace {

// Looks the controllers up at the call and not in the constructor, so building this object touches
// neither of them. Each controller decides for itself whether its autostart is on.
class ControllerAutostart : public SelfServerAutostart {
 public:
  explicit ControllerAutostart(ui::Ref& ref) : ref_(ref) {}

  ui::Task<void> proxyAutostartIfEnabled() override {
    co_await ref_.read(selfServerControllerProvider.notifier())->autostartIfEnabled();
  }
  ui::Task<void> wireGuardAutostartIfEnabled() override {
    co_await ref_.read(selfServerWgControllerProvider.notifier())->autostartIfEnabled();
  }

 private:
  // Held by reference, so the Ref given to the provider has to outlive this object.
  ui::Ref& ref_;
};

}  // namespace

const ui::Provider<std::shared_ptr<SelfServerAutostart>> selfServerStartupProvider(
    [](ui::Ref& ref) -> std::shared_ptr<SelfServerAutostart> {
      return std::make_shared<ControllerAutostart>(ref);
    });

}  // namespace app
