/*
 * Wraps a child widget and keeps one TrayLink beside it for as long as the widget's state lives.
 * Each build registers listeners on the active slot and the tunnel status, makes sure the active
 * slot's file server is followed, and pushes folder, ownership and slot list through the link.
 * Later changes take the same pushes, put off to a microtask so that they read the providers
 * afterwards. The link must be in place before the first build, and disposal unhooks all that
 * could still call into it.
 */
#include "app/features/tray/tray_bridge.h"

#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/tray/tray_link.h"
#include "ui/app/app.h"
#include "ui/loop/loop.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

class Bridge : public ui::ConsumerStatefulWidget {
 public:
  Bridge(const ui::GlobalKey& shell, ui::WidgetPtr child) : shell(shell), child(std::move(child)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  const ui::GlobalKey& shell;
  ui::WidgetPtr child;
};

class BridgeState : public ui::ConsumerState<Bridge> {
 public:
  void initState() override {
    auto& app = ref().container();
    // Has to be owned by a shared_ptr: answerCalls() takes a weak pointer to the link and its
    // sends take shared ones.
    link_ = std::make_shared<TrayLink>(app, *app.read(platformMessengerProvider), context().view(),
                                       widget().shell, ui::SafeContext(context()));
    link_->answerCalls();
    lifecycle_ = std::make_unique<ui::AppLifecycleListener>(
        context().view(), ui::View::LifecycleListener{.onExitRequested = [link = link_] {
          link->hideInsteadOfExit();
          return ui::ExitResponse::cancel;
        }});
  }

  void dispose() override {
    lifecycle_.reset();
    folder_.cancel();
    link_->stopAnswering();
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    auto& ref = this->ref();
    ref.listen(activeSlotIdProvider, [this](const auto*, const auto&) {
      later([this] {
        followActiveFileServer();
        link_->pushVpnOwnership();
        link_->pushTraySlots();
      });
    });
    ref.listen(vpnStatusProvider, [this](const auto*, const auto&) {
      later([this] {
        link_->pushVpnOwnership();
        link_->pushTraySlots();
        link_->resendVpnButton();
      });
    });
    followActiveFileServer();
    link_->pushFolderTray(activeFileServer()->state());
    link_->pushVpnOwnership();
    link_->pushTraySlots();
    return widget().child;
  }

 private:
  std::shared_ptr<FileServerController> activeFileServer() {
    auto& app = ref().container();
    return app.read(fileServerControllerProvider(app.read(activeSlotIdProvider)));
  }

  // A change is answered once it has settled, and not at all once the bridge has gone.
  void later(std::function<void()> fn) {
    ui::Loop::current().scheduleMicrotask([alive = aliveFlag(), fn = std::move(fn)] {
      if (*alive) fn();
    });
  }

  void followActiveFileServer() {
    auto server = activeFileServer();
    // Builds repeat, so an unchanged server with a live subscription is kept. A server that has
    // since been destroyed locks to null and is subscribed anew.
    if (server == followed_.lock() && folder_.active()) return;
    folder_.cancel();
    followed_ = server;
    folder_ = server->changes().listen([this](const FileServerState&) {
      later([this] {
        // Reads the active server again instead of using the reported state, as the active slot
        // may have changed before the microtask runs.
        link_->pushFolderTray(activeFileServer()->state());
        link_->pushTraySlots();
      });
    });
  }

  std::shared_ptr<TrayLink> link_;
  std::unique_ptr<ui::AppLifecycleListener> lifecycle_;
  ui::Subscription folder_;
  // Weak, so that following a server does not keep it alive after its provider has dropped it.
  std::weak_ptr<FileServerController> followed_;
};

std::unique_ptr<ui::StateBase> Bridge::createState() const {
  return std::make_unique<BridgeState>();
}

}  // namespace

ui::WidgetPtr TrayBridge(const ui::GlobalKey& shell, ui::WidgetPtr child) {
  return std::make_shared<Bridge>(shell, std::move(child));
}

}  // namespace app
