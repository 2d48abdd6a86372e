#include "app/core_entry.h"

#include "ui/widgets/layout.h"
#include "ui/widgets/view.h"

namespace app {

void coreMain(const CoreHost& host) {
  // The window shows at the first frame, so the core always draws one.
  host.view.runApp(ui::SizedBox());
}

}  // namespace app
