/*
 * Stores props as a short list searched by name from the front, and compares two such lists. The
 * getters and the comparisons go through find(), and set() keeps names unique, which the
 * comparisons rely on.
 */
#include "ui/render/render_tree.h"

#include <algorithm>

namespace ui::render {

void Props::set(std::string_view name, Value value) {
  for (auto& item : items_) {
    if (item.name == name) {
      // Replacing in place keeps the prop's position in the list.
      item.value = std::move(value);
      return;
    }
  }
  items_.push_back({std::string(name), std::move(value)});
}

const Value* Props::find(std::string_view name) const {
  for (const auto& item : items_) {
    if (item.name == name) return &item.value;
  }
  return nullptr;
}

bool Props::erase(std::string_view name) {
  return std::erase_if(items_, [&](const Prop& p) { return p.name == name; }) > 0;
}

bool Props::getBool(std::string_view name, bool fallback) const {
  const Value* v = find(name);
  // A value of another type counts as missing and gives the fallback, here and in the other
  // getters.
  return v && v->isBool() ? v->asBool() : fallback;
}

std::int64_t Props::getInt(std::string_view name, std::int64_t fallback) const {
  const Value* v = find(name);
  return v && v->isInt() ? v->asInt() : fallback;
}

double Props::getDouble(std::string_view name, double fallback) const {
  const Value* v = find(name);
  if (v && v->isDouble()) return v->asDouble();
  // An int is accepted as a double, so a stored 2 reads as 2.0; getInt() does not take a double in
  // return.
  if (v && v->isInt()) return double(v->asInt());
  return fallback;
}

std::string Props::getString(std::string_view name) const {
  const Value* v = find(name);
  return v && v->isString() ? v->asString() : std::string();
}

bool operator==(const Props& a, const Props& b) {
  // With equal sizes and unique names, finding each item of `a` in `b` is enough; no second pass
  // from `b` is needed.
  if (a.size() != b.size()) return false;
  for (const auto& item : a) {
    const Value* other = b.find(item.name);
    if (!other || !(*other == item.value)) return false;
  }
  return true;
}

// From {text: "a", maxLines: 2} to {text: "b"}, `set` holds text "b" and `removed` holds
// "maxLines". A mere change of order gives nullopt.
std::optional<PropsChange> diffProps(NodeId id, const Props& before, const Props& after) {
  PropsChange change{id, {}, {}};
  for (const auto& item : after) {
    const Value* old = before.find(item.name);
    if (!old || !(*old == item.value)) change.set.set(item.name, item.value);
  }
  for (const auto& item : before) {
    if (!after.find(item.name)) change.removed.push_back(item.name);
  }
  if (change.set.empty() && change.removed.empty()) return std::nullopt;
  return change;
}

}  // namespace ui::render
