#pragma once

// A replacement for one provider, one family member or a whole family, given to a container when
// it is made: the settings store supplied at start-up, fakes in tests. The entry keeps the
// original's identity and lifetime; only how it is computed changes.

#include <memory>
#include <utility>

#include "ui/state/provider_key.h"

namespace ui {

class Override {
 public:
  Override(detail::ProviderKey key, std::shared_ptr<const detail::ProviderDef> replacement)
      : key_(std::move(key)), replacement_(std::move(replacement)) {}

  const detail::ProviderKey& key() const { return key_; }
  const std::shared_ptr<const detail::ProviderDef>& replacement() const { return replacement_; }

 private:
  detail::ProviderKey key_;  // without an argument for a whole family
  std::shared_ptr<const detail::ProviderDef> replacement_;
};

}  // namespace ui
