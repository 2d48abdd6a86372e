#pragma once

// What the tray bridge keeps for as long as the app lives: its channels, what it last told the
// program, and the answers to the program's calls. Shared by the bridge's widget and the
// channel handlers.

#include <memory>
#include <optional>
#include <string>

#include "app/features/fileserver/file_server_config.h"
#include "ui/channels/method_channel.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/key.h"

namespace ui {
class ProviderContainer;
class View;
}  // namespace ui

namespace app {

class OverlayActions;

class TrayLink : public std::enable_shared_from_this<TrayLink> {
 public:
  TrayLink(ui::ProviderContainer& app, ui::BinaryMessenger& messenger, ui::View& view,
           const ui::GlobalKey& shell, ui::SafeContext bridge);

  // Answers the program's calls on "skelvan/tray" and "skelvan/vpn" until `stopAnswering`.
  void answerCalls();
  void stopAnswering();

  // Each sends without waiting; a failed send is forgotten, so that the next one goes out.
  void pushTraySlots();
  void pushFolderTray(const FileServerState& state);
  void pushVpnOwnership();
  void resendVpnButton();

  // The exit request: the app locks, and its window hides instead when the program can hide it.
  void hideInsteadOfExit();

 private:
  ui::Task<ui::Value> handle(ui::MethodCall call);
  // Whether the call was one of those that a locked app answers by showing its lock screen.
  ui::Task<bool> refusedWhileLocked(const std::string& method);
  ui::Task<void> makeActive(std::string slot);
  ui::Task<void> toggleTunnel();
  ui::Task<void> switchFileServer(std::string method, std::string slot);
  ui::Task<void> overlayAction(std::string action, bool openedApp);
  ui::Task<void> photos(std::string slot, bool background, bool openedApp);
  ui::Task<void> returnToPreviousApp(bool openedApp);
  void goToFolder();
  void forceRedraw();
  void lock();
  std::string ownSlot();
  bool vpnOwnedByOther();
  // Where the actions show what they do: the shell's pages, or the bridge when there are none.
  ui::SafeContext screen();
  std::shared_ptr<OverlayActions> actions(bool background);
  void send(std::string method, ui::Map args, std::shared_ptr<std::optional<std::string>> sent);

  ui::ProviderContainer& app_;
  ui::View& view_;
  const ui::GlobalKey& shell_;
  ui::SafeContext bridge_;
  ui::MethodChannel tray_;
  ui::MethodChannel vpn_;
  // What was last sent, shared with the sends under way; none until one went out.
  std::shared_ptr<std::optional<std::string>> folderSent_ =
      std::make_shared<std::optional<std::string>>();
  std::shared_ptr<std::optional<std::string>> ownershipSent_ =
      std::make_shared<std::optional<std::string>>();
};

}  // namespace app
