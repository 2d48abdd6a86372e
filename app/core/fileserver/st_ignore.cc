/*
 * Turns the text of a rule file into an ordered list of compiled patterns, then answers for a path
 * by walking that list. loadFromRoot and parse both feed parseText, which calls itself for
 * includes and appends to the same list, so included rules take the place of their include line.
 * The set of paths handed down through these calls keeps an included file from being read twice,
 * which also ends include cycles.
 */
#include "app/core/fileserver/st_ignore.h"

#include <sys/stat.h>

#include <stdexcept>

#include "app/core/fileserver/file_times.h"
#include "app/core/fileserver/ignore_pattern.h"
#include "app/core/util/utf8.h"
#include "platform/settings/atomic_file.h"

namespace app {

namespace {

constexpr std::string_view kRuleFile = ".stignore";
constexpr std::string_view kInclude = "#include ";

std::string joinToRoot(const std::string& root, std::string_view name) {
  if (root.empty()) return std::string(name);
  if (root.back() == '/' || root.back() == '\\') return root + std::string(name);
  return root + "/" + std::string(name);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> readUtf8File(const std::string& path) {
  try {
    auto text = platform::readWholeFile(path);
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

StIgnore StIgnore::loadFromRoot(const std::string& root) {
  auto file = joinToRoot(root, kRuleFile);
  auto text = readUtf8File(file);
  if (!text) return empty();
  StIgnore rules;
  std::set<std::string> seen = {file};  // a rule file that includes itself is read once
  // A bad pattern in the top file drops the rules before it and those from its includes as well.
  if (!rules.parseText(*text, root, seen)) rules.rules_.clear();
  return rules;
}

StIgnore StIgnore::parse(std::string_view text, const std::string& root) {
  StIgnore rules;
  std::set<std::string> seen;
  if (!rules.parseText(text, root, seen)) rules.rules_.clear();
  return rules;
}

std::optional<std::int64_t> StIgnore::mtimeMsOfRoot(const std::string& root) {
  struct stat st;
  if (::stat(joinToRoot(root, kRuleFile).c_str(), &st) != 0) return std::nullopt;
  return floorMs(st.st_mtim);
}

bool StIgnore::parseText(std::string_view text, const std::string& root,
                         std::set<std::string>& seen) {
  // When no line break is left, end is text.size() and start becomes one more than that, which
  // ends the loop. Text that ends in a line break gives one last empty line, skipped below.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    for (char c : text.substr(start, end - start)) {
      if (c != '\r') line += c;
    }
    start = end + 1;
    // trim only tests for a blank line here. The line keeps its own spaces, so "trail " matches
    // only a name that ends in a space, and " // x" is a pattern, not a comment.
    if (trim(line).empty() || line.starts_with("//")) continue;

    if (line.starts_with(kInclude)) {
      auto name = trim(std::string_view(line).substr(kInclude.size()));
      if (name.empty()) continue;
      auto path = root.empty() ? std::string(name) : joinToRoot(root, name);
      // The key is the joined path as text, so "a.txt" and "./a.txt" count as two files.
      if (!seen.insert(path).second) continue;
      // A bad pattern ends only the included file; what it gave so far stays.
      if (auto included = readUtf8File(path)) parseText(*included, root, seen);
      continue;
    }

    Rule rule;
    bool caseInsensitive = false;
    std::string_view pattern = line;
    // Prefixes may repeat and come in any order: "!!tmp" flips negated twice and ends as a plain
    // rule. "(?d)" and "(?p)" are accepted without effect.
    for (;;) {
      if (pattern.starts_with("!")) {
        rule.negated = !rule.negated;
        pattern.remove_prefix(1);
      } else if (pattern.starts_with("(?i)")) {
        caseInsensitive = true;
        pattern.remove_prefix(4);
      } else if (pattern.starts_with("(?d)") || pattern.starts_with("(?p)")) {
        pattern.remove_prefix(4);
      } else {
        break;
      }
    }
    if (pattern.empty()) continue;
    const bool anchored = pattern.front() == '/';
    if (anchored) pattern.remove_prefix(1);
    // A lone "/" is empty once its anchor is removed and gives no rule.
    if (pattern.empty()) continue;
    try {
      rule.pattern = std::make_shared<const IgnorePattern>(pattern, anchored, caseInsensitive);
    } catch (const std::invalid_argument&) {
      return false;
    }
    rules_.push_back(std::move(rule));
  }
  return true;
}

bool StIgnore::ignored(std::string_view relPath) const {
  for (const auto& rule : rules_) {
    // Order decides: "!keep.log" before "*.log" keeps keep.log, while the reverse order ignores
    // it.
    if (rule.pattern->matches(relPath)) return !rule.negated;
  }
  return false;
}

}  // namespace app
