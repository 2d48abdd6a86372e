#include "platform/file_chooser/file_chooser.h"

namespace platform {

FileChooser::FileChooser(ui::BinaryMessenger& messenger)
    : channel_(kFileChooserChannel, messenger) {}

ui::Task<std::optional<std::string>> FileChooser::openFile(std::string title) const {
  ui::Map args{{"title", std::move(title)}};
  ui::Value answer = co_await channel_.invoke("openFile", std::move(args));
  if (answer.isNull()) co_return std::nullopt;
  if (!answer.isString()) {
    throw ui::PlatformException("file_chooser", "openFile answered " + answer.debugString());
  }
  co_return answer.asString();
}

}  // namespace platform
