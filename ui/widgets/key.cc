#include "ui/widgets/key.h"

#include "ui/widgets/element.h"

namespace ui {

Key::Key(const GlobalKey& key) : value_(std::make_shared<const GlobalKey>(key)) {}

const GlobalKey* Key::global() const {
  auto* p = std::get_if<std::shared_ptr<const GlobalKey>>(&value_);
  return p ? p->get() : nullptr;
}

std::string Key::debugString() const {
  switch (value_.index()) {
    case 1:
      return "'" + std::get<1>(value_) + "'";
    case 2:
      return std::to_string(std::get<2>(value_));
    case 3:
      return "global:" + std::get<3>(value_)->label();
    default:
      return "";
  }
}

bool operator==(const Key& a, const Key& b) {
  if (a.value_.index() != b.value_.index()) return false;
  if (a.isGlobal()) return *a.global() == *b.global();
  return a.value_ == b.value_;
}

GlobalKey::GlobalKey(std::string label) : shared_(std::make_shared<Shared>()) {
  shared_->label = std::move(label);
}

Element* GlobalKey::currentContext() const { return shared_->element; }

StateBase* GlobalKey::currentStateBase() const {
  auto* element = dynamic_cast<StatefulElement*>(shared_->element);
  return element ? &element->state() : nullptr;
}

}  // namespace ui
