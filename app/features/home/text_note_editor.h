#pragma once

// The page on which the user writes a text note and names its file; the caller writes it.

#include <optional>

#include "app/core/util/text_note.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// None when the user left without saving.
ui::Task<std::optional<TextNote>> composeTextNote(ui::SafeContext screen);

}  // namespace app
