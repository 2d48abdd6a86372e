/*
 * Creates the five plug-ins and connects each to its channel, so that a method call arriving there
 * reaches the plug-in's handle together with the reply to answer. Each registration passes a
 * channel name, a handler and the shared_ptr of the plug-in itself.
 */
#include "runner/plugins.h"

#include <memory>

#include "platform/audio_recorder/audio_recorder.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/secrets/secrets_channel.h"
#include "runner/plugins/audio_recorder/audio_recorder_plugin.h"
#include "runner/plugins/clipboard/clipboard_plugin.h"
#include "runner/plugins/file_chooser/file_chooser_plugin.h"
#include "runner/plugins/media/media_plugin.h"
#include "runner/plugins/secret_store/secret_store_plugin.h"
#include "ui/clipboard/clipboard.h"
#include "ui/platform_views/media_player.h"

void registerPlugins(ui::gtk::PluginRegistry& registry) {
  auto secrets = std::make_shared<runner::SecretStorePlugin>();
  registry.add(
      platform::kSecretsChannel,
      [secrets](ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
        secrets->handle(std::move(call), std::move(reply));
      },
      secrets);
  auto clipboard = std::make_shared<runner::ClipboardPlugin>();
  registry.add(
      ui::kClipboardChannel,
      [clipboard](ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
        clipboard->handle(std::move(call), std::move(reply));
      },
      clipboard);
  auto chooser = std::make_shared<runner::FileChooserPlugin>();
  registry.add(
      platform::kFileChooserChannel,
      [chooser](ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
        chooser->handle(std::move(call), std::move(reply));
      },
      chooser);
  // Unlike the others this plug-in is given the messenger itself, besides its handler on the
  // channel.
  auto media = std::make_shared<runner::MediaPlugin>(registry.messenger());
  registry.add(
      ui::kMediaChannel,
      [media = media.get()](ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
        media->handle(std::move(call), std::move(reply));
      },
      media);
  auto recorder = std::make_shared<runner::AudioRecorderPlugin>();
  registry.add(
      platform::kAudioRecorderChannel,
      [recorder = recorder.get()](ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
        recorder->handle(std::move(call), std::move(reply));
      },
      recorder);
}
