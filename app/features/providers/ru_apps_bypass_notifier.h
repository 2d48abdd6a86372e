#pragma once

// The effective list of domestic applications (detected ones with the user's additions, without
// the user's removals), and the passes that detect them and write their route rules.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/state/notifier.h"

namespace app {

class RuAppsBypassNotifier : public ui::Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(ui::Ref& ref) override;
  // The length of the effective list afterwards; -1, with nothing changed, when the installed
  // applications could not be listed.
  ui::Task<int> recompute();
  ui::Task<void> addApp(std::string id, std::int64_t uid);
  ui::Task<void> removeApp(std::string id);

 private:
  void publish();
};

inline const auto ruAppsBypassProvider = ui::NotifierProvider<RuAppsBypassNotifier>();

}  // namespace app
