#pragma once

// The state of an asynchronous entry: loading, a value or an error. A value is kept while a new
// computation runs and after it fails, so hasValue() may hold together with isLoading() or
// hasError().

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ui/state/same_value.h"

namespace ui {

template <class T>
class AsyncValue {
 public:
  AsyncValue() = default;  // loading

  static AsyncValue loading() { return {}; }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.value_.emplace(std::move(value));
    v.loading_ = false;
    return v;
  }
  static AsyncValue error(std::exception_ptr error) {
    AsyncValue v;
    v.error_ = error;
    v.loading_ = false;
    return v;
  }

  bool isLoading() const { return loading_; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_ != nullptr; }

  // Throws the error when there is no value, or std::logic_error while loading the first one.
  const T& value() const {
    if (value_) return *value_;
    if (error_) std::rethrow_exception(error_);
    throw std::logic_error("asynchronous value still loading");
  }
  const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
  std::exception_ptr error() const { return error_; }

  // This state, keeping the value of `previous` when this one has none.
  AsyncValue withPreviousValue(const AsyncValue* previous) && {
    if (!value_ && previous && previous->value_) value_ = previous->value_;
    return std::move(*this);
  }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
    if (a.loading_ != b.loading_ || a.error_ != b.error_ || a.hasValue() != b.hasValue()) {
      return false;
    }
    return !a.value_ || detail::sameValue(*a.value_, *b.value_);
  }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
  bool loading_ = true;
};

}  // namespace ui
