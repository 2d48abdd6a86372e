#pragma once

// Keys tell the element tree which widget of one build is which widget of the next.
// A value key compares by value; a global key is one object, unique in the whole tree,
// through which code outside a subtree reaches that subtree's context and state.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace ui {

class Element;
class StateBase;

class GlobalKey;

class Key {
 public:
  Key() = default;
  Key(std::string value) : value_(std::move(value)) {}
  Key(const char* value) : value_(std::string(value)) {}
  Key(std::int64_t value) : value_(value) {}
  Key(int value) : value_(std::int64_t(value)) {}
  Key(const GlobalKey& key);

  bool isNull() const { return value_.index() == 0; }
  bool isGlobal() const { return value_.index() == 3; }
  const GlobalKey* global() const;
  std::string debugString() const;

  friend bool operator==(const Key& a, const Key& b);

 private:
  std::variant<std::monostate, std::string, std::int64_t, std::shared_ptr<const GlobalKey>> value_;
  friend class GlobalKey;
};

// Copies of a GlobalKey are the same key.
class GlobalKey {
 public:
  explicit GlobalKey(std::string label = {});

  // The element that carries the key now; null when none is mounted.
  Element* currentContext() const;
  StateBase* currentStateBase() const;
  template <class S>
  S* currentState() const {
    return dynamic_cast<S*>(currentStateBase());
  }
  const std::string& label() const { return shared_->label; }

  struct Shared {
    std::string label;
    Element* element = nullptr;
  };
  Shared& shared() const { return *shared_; }
  friend bool operator==(const GlobalKey& a, const GlobalKey& b) { return a.shared_ == b.shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace ui
