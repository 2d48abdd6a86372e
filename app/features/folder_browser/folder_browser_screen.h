#pragma once

// The file manager of the active slot's served folder, shown at "/folder-browser".

#include "ui/widgets/consumer.h"

namespace app {

class FolderBrowserScreen : public ui::ConsumerStatefulWidget {
 public:
  FolderBrowserScreen() : ui::ConsumerStatefulWidget(ui::Key("page:/folder-browser")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace app
