/*
 * Reads typed values out of a map argument by checking the kind before each access, with no
 * conversion between kinds.
 */
#include "runner/channel_args.h"

namespace {

const ui::Value* member(const ui::Value& map, const char* key) {
  // Both a non-map and a missing key come out as null, which the readers turn into their fallback.
  return map.isMap() ? map.find(ui::Value(key)) : nullptr;
}

}  // namespace

std::string stringArg(const ui::Value& args, const char* key, const std::string& fallback) {
  const ui::Value* v = member(args, key);
  return v && v->isString() ? v->asString() : fallback;
}

bool argBool(const ui::Value& args, const char* key, bool fallback) {
  const ui::Value* v = member(args, key);
  return v && v->isBool() ? v->asBool() : fallback;
}

std::int64_t intArg(const ui::Value& args, const char* key, std::int64_t fallback) {
  const ui::Value* v = member(args, key);
  // The text "8443" is not an int, so it gives the fallback too.
  return v && v->isInt() ? v->asInt() : fallback;
}

std::string joinList(const ui::Value* value, const char* separator) {
  std::string joined;
  if (!value || !value->isList()) return joined;
  // A flag rather than joined.empty() keeps the separator after an empty first item: "" and "a"
  // give ",a".
  bool first = true;
  for (const ui::Value& item : value->asList()) {
    if (!item.isString()) continue;
    if (!first) joined += separator;
    joined += item.asString();
    first = false;
  }
  return joined;
}

std::string slotString(const ui::Value& slot, const char* key) { return stringArg(slot, key, ""); }

bool slotBool(const ui::Value& slot, const char* key, bool fallback) {
  return argBool(slot, key, fallback);
}
