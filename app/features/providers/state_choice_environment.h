#pragma once

// What automatic choice reads, taken from the state holders, the settings store, the service
// and the program at the moment of each read.

#include <optional>
#include <string>
#include <vector>

#include "app/core/routing/auto_choice.h"
#include "ui/state/ref.h"

namespace app {

class StateChoiceEnvironment : public ChoiceEnvironment {
 public:
  // `ref` must stay mounted as long as the environment lives.
  explicit StateChoiceEnvironment(ui::Ref& ref) : ref_(ref) {}

  ChoiceSets sets() override;
  std::vector<Server> currentServers() override;
  ui::Task<std::vector<AppServer>> serviceServers() override;
  ui::Task<std::optional<std::string>> networkKey() override;
  std::optional<std::string> rememberedServer(const std::string& networkKey) override;
  std::optional<std::string> lastAutoResolvedId() override;
  ui::Task<bool> reprovisionNode(std::string serverId) override;

 private:
  ui::Ref& ref_;
};

}  // namespace app
