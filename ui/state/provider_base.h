#pragma once

// What every kind of provider has in common: identity, the auto-dispose and family forms, and
// overrides. A kind names its element, whose Recipe is what the provider is declared with.

#include <functional>
#include <memory>
#include <utility>

#include "ui/state/override.h"
#include "ui/state/provider_core.h"

namespace ui {

template <class P, class Arg>
class Family;

namespace detail {

class ProviderHandle {
 public:
  ProviderHandle(std::shared_ptr<const ProviderDef> def, std::shared_ptr<const FamilyArg> arg)
      : def_(std::move(def)), arg_(std::move(arg)) {}

  ProviderKey key() const { return {def_, arg_}; }

 protected:
  std::shared_ptr<const ProviderDef> def_;
  std::shared_ptr<const FamilyArg> arg_;
};

template <class Element>
class SingleDef final : public ProviderDef {
 public:
  SingleDef(typename Element::Recipe recipe, bool autoDispose)
      : ProviderDef(autoDispose), recipe_(std::move(recipe)) {}
  std::unique_ptr<ProviderElement> createElement(const FamilyArg*) const override {
    return std::make_unique<Element>(recipe_);
  }

 private:
  typename Element::Recipe recipe_;
};

// A family's recipe takes the member's argument last; binding it gives the member's recipe.
template <class Recipe, class Arg>
struct FamilyRecipe;

template <class R, class... A, class Arg>
struct FamilyRecipe<std::function<R(A...)>, Arg> {
  using type = std::function<R(A..., const Arg&)>;
  static std::function<R(A...)> bind(const type& recipe, const Arg& arg) {
    return [recipe, arg](A... a) -> R { return recipe(std::forward<A>(a)..., arg); };
  }
};

template <class Element, class Arg>
using FamilyRecipeOf = typename FamilyRecipe<typename Element::Recipe, Arg>::type;

template <class Element, class Arg>
class FamilyDef final : public ProviderDef {
 public:
  FamilyDef(FamilyRecipeOf<Element, Arg> recipe, bool autoDispose)
      : ProviderDef(autoDispose), recipe_(std::move(recipe)) {}
  std::unique_ptr<ProviderElement> createElement(const FamilyArg* arg) const override {
    const Arg& value = static_cast<const TypedArg<Arg>&>(*arg).value;
    return std::make_unique<Element>(
        FamilyRecipe<typename Element::Recipe, Arg>::bind(recipe_, value));
  }

 private:
  FamilyRecipeOf<Element, Arg> recipe_;
};

template <class Self, class E>
class ProviderBase : public ProviderHandle {
 public:
  using Element = E;
  using Recipe = typename E::Recipe;

  explicit ProviderBase(Recipe recipe)
      : ProviderHandle(std::make_shared<const SingleDef<E>>(std::move(recipe), false), nullptr) {}
  // With a definition made elsewhere: auto-dispose forms and family members.
  explicit ProviderBase(ProviderHandle handle) : ProviderHandle(std::move(handle)) {}

  // Disposed as soon as nothing observes it; computed afresh when read again.
  static Self autoDispose(Recipe recipe) {
    return Self(
        ProviderHandle(std::make_shared<const SingleDef<E>>(std::move(recipe), true), nullptr));
  }
  // One entry per argument value; the argument needs std::hash and operator==.
  template <class Arg>
  static Family<Self, Arg> family(FamilyRecipeOf<E, Arg> recipe) {
    return Family<Self, Arg>(std::make_shared<const FamilyDef<E, Arg>>(std::move(recipe), false));
  }
  template <class Arg>
  static Family<Self, Arg> autoDisposeFamily(FamilyRecipeOf<E, Arg> recipe) {
    return Family<Self, Arg>(std::make_shared<const FamilyDef<E, Arg>>(std::move(recipe), true));
  }

  Override overrideWith(Recipe recipe) const {
    return Override(key(), std::make_shared<const SingleDef<E>>(std::move(recipe), false));
  }
};

}  // namespace detail

template <class P, class Arg>
class Family {
 public:
  using Recipe = detail::FamilyRecipeOf<typename P::Element, Arg>;

  explicit Family(std::shared_ptr<const detail::ProviderDef> def) : def_(std::move(def)) {}

  P operator()(Arg arg) const {
    return P(detail::ProviderHandle(def_,
                                    std::make_shared<const detail::TypedArg<Arg>>(std::move(arg))));
  }
  // Replaces every member; a single member is overridden through operator().
  Override overrideWith(Recipe recipe) const {
    return Override(detail::ProviderKey{def_, nullptr},
                    std::make_shared<const detail::FamilyDef<typename P::Element, Arg>>(
                        std::move(recipe), false));
  }

 private:
  std::shared_ptr<const detail::ProviderDef> def_;
};

}  // namespace ui
