#pragma once

// A compiled PCRE2 expression for the patterns that are written once and matched often. The
// pattern syntax is the common one: "." matches no line end, and in multi-line mode "$" also
// stops before a CR. Matching never throws: text that is not valid UTF-8 is matched as far as
// it is valid.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

class Regex {
 public:
  enum Flags : unsigned {
    none = 0,
    caseless = 1,
    multiline = 2,
    dotAll = 4,
  };

  struct Match {
    // Offsets of the whole match (group 0) and of each group; npos for a group that took no
    // part.
    std::vector<std::pair<std::size_t, std::size_t>> groups;

    std::size_t begin() const { return groups[0].first; }
    std::size_t end() const { return groups[0].second; }
    std::optional<std::string_view> group(std::string_view text, std::size_t n) const;
  };

  // The pattern is the program's own: a pattern that does not compile is a programming error
  // and aborts.
  Regex(std::string_view pattern, unsigned flags);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool found(std::string_view text) const { return search(text).has_value(); }
  std::optional<Match> search(std::string_view text, std::size_t from = 0) const;

 private:
  struct Code;
  Code* code_;
};

}  // namespace app
