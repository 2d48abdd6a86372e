#pragma once

// Arguments of the calls a plug-in answers: a missing or mistyped required one is the caller's
// fault, answered as "bad_args".

#include <cstdint>
#include <string>

#include "ui/channels/channel_errors.h"
#include "ui/channels/value.h"

namespace runner::plugin {

inline const ui::Value* arg(const ui::Value& args, const char* key) {
  return args.isMap() ? args.find(key) : nullptr;
}

inline std::int64_t requiredInt(const ui::Value& args, const char* key) {
  const ui::Value* v = arg(args, key);
  if (!v || !v->isInt()) throw ui::PlatformException("bad_args", std::string("no \"") + key + "\"");
  return v->asInt();
}

}  // namespace runner::plugin
