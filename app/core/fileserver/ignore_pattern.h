#pragma once

// The pattern of one ignore rule, matched against a whole relative path. Its glob: "**" is any
// run of characters, "*" a run without "/", "?" one character but "/", "[...]" a class in the
// syntax of regular expressions, "{a,b}" either alternative. The rule also covers everything
// below what it names, and an unanchored one applies in every folder. All of this becomes one
// small automaton that reads the path once while tracking every place the glob could have
// reached, so no rule, however many stars it has, makes a match cost more than the path's length
// times the glob's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class IgnorePattern {
 public:
  // An anchored rule matches only from the root. Throws std::invalid_argument when the glob is
  // not UTF-8 or a class is not a valid one.
  IgnorePattern(std::string_view glob, bool anchored, bool caseInsensitive);

  bool matches(std::string_view path) const;

 private:
  class CharClass;
  class Builder;

  struct Step {
    enum class Kind : std::uint8_t {
      character,    // one given character
      anyButSlash,  // "?"
      charClass,    // a class, or a letter read without regard to case
      segmentRun,   // "*": loops on any character but "/"
      pathRun,      // "**": loops on any character but a line break
      fork,         // goes on at each of `targets`
      jump,         // goes on at `targets[0]`
      accept,
    };
    Kind kind;
    char32_t character = 0;
    std::shared_ptr<const CharClass> charClass;
    std::vector<std::size_t> targets;
  };

  std::vector<Step> steps_;
  // Text that every matching path holds, which turns most paths away before the walk.
  std::string literal_;
};

}  // namespace app
