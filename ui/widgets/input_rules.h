#pragma once

// What a text field accepts: a length in user-perceived characters, and a pattern the whole
// text must match.

#include <memory>
#include <string>
#include <string_view>

namespace ui {

// The number of grapheme clusters: "é" written as e and a combining accent is one, a flag or
// a family emoji is one.
std::size_t graphemeCount(std::string_view utf8);

// A regular expression (PCRE2 syntax, UTF-8) compiled once per distinct pattern in the
// process; copies share the compiled form.
class InputPattern {
 public:
  InputPattern() = default;
  // Throws std::invalid_argument for a pattern that does not compile.
  explicit InputPattern(const std::string& pattern);

  bool empty() const { return !compiled_; }
  const std::string& source() const;
  // Whether the whole text matches; an empty pattern matches everything.
  bool matchesWhole(std::string_view utf8) const;

 private:
  class Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace ui
