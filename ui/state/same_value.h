#pragma once

// Change detection of the state container: values compare with operator==. A type without one
// counts every publication as a change.

#include <concepts>

namespace ui::detail {

template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return false;
  }
}

}  // namespace ui::detail
