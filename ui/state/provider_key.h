#pragma once

// Identity of a container entry: the provider's definition, plus the argument of a family member.
// Copies of a provider share its definition, so they name the same entry.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace ui::detail {

class ProviderElement;

class FamilyArg {
 public:
  virtual ~FamilyArg() = default;
  virtual std::size_t hash() const = 0;
  // Only arguments of one family meet here, so `other` has this one's type.
  virtual bool equals(const FamilyArg& other) const = 0;
};

template <class Arg>
class TypedArg final : public FamilyArg {
 public:
  explicit TypedArg(Arg v) : value(std::move(v)) {}
  std::size_t hash() const override { return std::hash<Arg>{}(value); }
  bool equals(const FamilyArg& other) const override {
    return value == static_cast<const TypedArg&>(other).value;
  }
  const Arg value;
};

// How an entry is computed: makes the element that builds it.
class ProviderDef {
 public:
  explicit ProviderDef(bool autoDispose) : autoDispose(autoDispose) {}
  virtual ~ProviderDef() = default;
  // `arg` is the member's argument for a family, null otherwise.
  virtual std::unique_ptr<ProviderElement> createElement(const FamilyArg* arg) const = 0;
  const bool autoDispose;
};

struct ProviderKey {
  std::shared_ptr<const ProviderDef> def;
  std::shared_ptr<const FamilyArg> arg;

  bool operator==(const ProviderKey& other) const {
    if (def != other.def || bool(arg) != bool(other.arg)) return false;
    return !arg || arg->equals(*other.arg);
  }
};

struct ProviderKeyHash {
  std::size_t operator()(const ProviderKey& key) const {
    std::size_t h = std::hash<const void*>{}(key.def.get());
    if (key.arg) h ^= key.arg->hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

}  // namespace ui::detail
