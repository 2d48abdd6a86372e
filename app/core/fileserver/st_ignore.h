#pragma once

// The user's ignore rules of a shared folder, read from ".stignore" at its root. Each rule
// is compiled once into a pattern matched against the whole path; the first rule that matches
// a path decides, a negated one keeping the path.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class IgnorePattern;

class StIgnore {
 public:
  // No rules: nothing is ignored.
  static StIgnore empty() { return StIgnore(); }
  // The root's ".stignore"; no rules when it is missing, unreadable or not UTF-8.
  static StIgnore loadFromRoot(const std::string& root);
  // The rules of a rule file's text; includes are read relative to the root.
  static StIgnore parse(std::string_view text, const std::string& root);
  // Modification time of the root's ".stignore" in ms, rounded down; nothing without one.
  static std::optional<std::int64_t> mtimeMsOfRoot(const std::string& root);

  // `relPath` is relative to the root, "/" between segments, no leading "/".
  bool ignored(std::string_view relPath) const;
  bool isEmpty() const { return rules_.empty(); }

 private:
  struct Rule {
    bool negated = false;
    std::shared_ptr<const IgnorePattern> pattern;
  };
  // Parses lines into rules_; false when a pattern did not compile, which ends the text.
  bool parseText(std::string_view text, const std::string& root, std::set<std::string>& seen);

  std::vector<Rule> rules_;
};

}  // namespace app
