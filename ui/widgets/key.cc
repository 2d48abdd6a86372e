/*
 * Backs a key with a shared, type-erased value and keeps the mutable part of a global key in one
 * shared block. Copies of a GlobalKey point to the same block, so an element written there is seen
 * through each copy, and the lookups of context and state read it from there.
 */
#include "ui/widgets/key.h"

#include <cstdio>

#include "ui/widgets/element.h"

namespace ui {

class Key::Global final : public Key::Erased {
 public:
  explicit Global(GlobalKey key) : key_(std::move(key)) {}
  bool equals(const Erased& other) const override {
    // A value key returns null from global(), so comparing a global key with Key("x") ends here as
    // unequal.
    const GlobalKey* theirs = other.global();
    return theirs && *theirs == key_;
  }
  std::size_t hash() const override { return std::hash<const void*>{}(&key_.shared()); }
  std::string debugString() const override {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&key_.shared()));
    return "global:" + key_.label() + "@" + address;
  }
  const GlobalKey* global() const override { return &key_; }

 private:
  GlobalKey key_;
};

Key::Key(std::string value)
    : value_(std::make_shared<const Typed<std::string>>(std::move(value))) {}

Key::Key(std::int64_t value) : value_(std::make_shared<const Typed<std::int64_t>>(value)) {}

Key::Key(const GlobalKey& key) : value_(std::make_shared<const Global>(key)) {}

GlobalKey::GlobalKey(std::string label) : shared_(std::make_shared<Shared>()) {
  shared_->label = std::move(label);
}

Element* GlobalKey::currentContext() const { return shared_->element; }

StateBase* GlobalKey::currentStateBase() const {
  // The cast gives null both when no element is set and when the element is not a stateful one.
  auto* element = dynamic_cast<StatefulElement*>(shared_->element);
  return element ? &element->state() : nullptr;
}

}  // namespace ui
