#pragma once

// Keys tell the element tree which widget of one build is which widget of the next.
// A value key compares by its value's type and value: Key("7") and Key(7) differ, as do two
// ids of different types that print alike. A global key is one object, unique in the whole
// tree, compared by identity: two GlobalKey("row") are two keys. Through a global key, code
// outside a subtree reaches that subtree's context and state.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeindex>

namespace ui {

class Element;
class StateBase;
class GlobalKey;

class Key {
 public:
  Key() = default;
  Key(std::string value);
  Key(const char* value) : Key(std::string(value)) {}
  Key(std::int64_t value);
  Key(int value) : Key(std::int64_t(value)) {}
  Key(const GlobalKey& key);

  // A value key of any type with operator== (std::hash, when there is one, speeds lookups).
  template <std::equality_comparable T>
  static Key of(T value) {
    Key key;
    key.value_ = std::make_shared<const Typed<T>>(std::move(value));
    return key;
  }

  bool isNull() const { return !value_; }
  bool isGlobal() const { return global() != nullptr; }
  const GlobalKey* global() const { return value_ ? value_->global() : nullptr; }
  std::size_t hash() const { return value_ ? value_->hash() : 0; }
  std::string debugString() const { return value_ ? value_->debugString() : std::string(); }

  friend bool operator==(const Key& a, const Key& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return a.value_ == b.value_ || a.value_->equals(*b.value_);
  }

  struct Hash {
    std::size_t operator()(const Key& key) const { return key.hash(); }
  };

 private:
  class Erased {
   public:
    virtual ~Erased() = default;
    virtual bool equals(const Erased& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::string debugString() const = 0;
    virtual const GlobalKey* global() const { return nullptr; }
  };

  template <class T>
  class Typed final : public Erased {
   public:
    explicit Typed(T value) : value_(std::move(value)) {}
    bool equals(const Erased& other) const override {
      auto* same = dynamic_cast<const Typed*>(&other);
      return same && same->value_ == value_;
    }
    std::size_t hash() const override {
      std::size_t type = std::type_index(typeid(T)).hash_code();
      if constexpr (requires { std::hash<T>{}(value_); }) {
        return type ^ (std::hash<T>{}(value_) + 0x9e3779b97f4a7c15ULL + (type << 6));
      } else {
        return type;
      }
    }
    std::string debugString() const override {
      if constexpr (std::same_as<T, std::string>) {
        return "'" + value_ + "'";
      } else if constexpr (requires(std::ostream & out) { out << value_; }) {
        std::ostringstream out;
        out << value_;
        return out.str();
      } else {
        return typeid(T).name();
      }
    }

   private:
    T value_;
  };

  class Global;

  std::shared_ptr<const Erased> value_;
};

// Copies of a GlobalKey are the same key.
class GlobalKey {
 public:
  // The label is for messages only; it plays no part in identity.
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
