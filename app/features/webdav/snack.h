#pragma once

#include <string>

#include "ui/screen/safe_context.h"

namespace app {

// A new message replaces the one shown instead of waiting behind it.
inline void snack(const ui::SafeContext& c, std::string text) {
  c.hideMessage();
  c.showMessage(std::move(text));
}

}  // namespace app
