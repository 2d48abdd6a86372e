#pragma once

// The domestic sites: a summary button and the sheet that edits the list of domains that follow
// the target of domestic traffic.

#include <optional>
#include <string>
#include <string_view>

#include "ui/widgets/consumer.h"

namespace app {

class RuSitesSection : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override;
};

// The domain as stored (trimmed, lower case, in the script it was typed in), or none when it
// is no domain name. Other scripts are welcome; the engine gets their ASCII form.
std::optional<std::string> domesticDomainEntry(std::string_view typed);

}  // namespace app
