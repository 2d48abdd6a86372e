#include "app/app.h"

#include "ui/widgets/layout.h"

namespace app {

ui::WidgetPtr SkelvanApp(std::optional<std::string>) { return ui::SizedBox(); }

}  // namespace app
