#include "app/core/fileserver/st_ignore.h"

#include "app/core/fileserver/file_times.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/settings/atomic_file.h"

namespace app {

// One compiled expression with its match data; used on the loop's thread only.
class StIgnore::Pattern {
 public:
  Pattern(const std::string& expression, bool caseInsensitive) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;
    if (caseInsensitive) options |= PCRE2_CASELESS;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                          options, &error, &offset, nullptr);
    if (!code_) throw std::invalid_argument("bad pattern " + expression);
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // without JIT it still matches
    match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pattern() {
    pcre2_match_data_free(match_);
    pcre2_code_free(code_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool matches(std::string_view subject) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       match_, nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* match_ = nullptr;
};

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

bool isValidUtf8(std::string_view text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The empty pattern compiled for UTF checks the subject's encoding when matching.
  static pcre2_code* probe =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &error, &offset, nullptr);
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  int rc = pcre2_match(probe, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                       nullptr);
  pcre2_match_data_free(data);
  return rc >= 0;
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

void escapeInto(std::string& out, char c) {
  constexpr std::string_view special = "\\^$.|?*+()[]{}";
  if (special.find(c) != std::string_view::npos) out += '\\';
  out += c;
}

std::string translateGlob(std::string_view glob) {
  std::string out;
  for (std::size_t i = 0; i < glob.size(); ++i) {
    char c = glob[i];
    if (c == '*') {
      if (i + 1 < glob.size() && glob[i + 1] == '*') {
        out += ".*";
        ++i;
      } else {
        out += "[^/]*";
      }
    } else if (c == '?') {
      out += "[^/]";
    } else if (c == '[') {
      auto close = glob.find(']', i + 1);
      if (close == std::string_view::npos) {
        out += "\\[";
        continue;
      }
      auto inside = glob.substr(i + 1, close - i - 1);
      out += '[';
      if (!inside.empty() && inside.front() == '!') {
        out += '^';
        inside.remove_prefix(1);
      }
      out += inside;
      out += ']';
      i = close;
    } else if (c == '{') {
      auto close = glob.find('}', i + 1);
      if (close == std::string_view::npos) {
        out += "\\{";
        continue;
      }
      auto inside = glob.substr(i + 1, close - i - 1);
      out += "(?:";
      for (std::size_t start = 0;;) {
        auto comma = inside.find(',', start);
        out += translateGlob(inside.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        out += '|';
        start = comma + 1;
      }
      out += ')';
      i = close;
    } else {
      escapeInto(out, c);
    }
  }
  return out;
}

}  // namespace

StIgnore StIgnore::loadFromRoot(const std::string& root) {
  auto file = joinToRoot(root, kRuleFile);
  auto text = readUtf8File(file);
  if (!text) return empty();
  StIgnore rules;
  std::set<std::string> seen = {file};  // a rule file that includes itself is read once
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
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    for (char c : text.substr(start, end - start)) {
      if (c != '\r') line += c;
    }
    start = end + 1;
    if (trim(line).empty() || line.starts_with("//")) continue;

    if (line.starts_with(kInclude)) {
      auto name = trim(std::string_view(line).substr(kInclude.size()));
      if (name.empty()) continue;
      auto path = root.empty() ? std::string(name) : joinToRoot(root, name);
      if (!seen.insert(path).second) continue;
      // A bad pattern ends only the included file; what it gave so far stays.
      if (auto included = readUtf8File(path)) parseText(*included, root, seen);
      continue;
    }

    Rule rule;
    bool caseInsensitive = false;
    std::string_view pattern = line;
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
    std::vector<std::string> globs;
    if (pattern.front() == '/') {
      pattern.remove_prefix(1);
      if (pattern.empty()) continue;
      globs = {std::string(pattern), std::string(pattern) + "/**"};
    } else {
      std::string p(pattern);
      globs = {p, "**/" + p, p + "/**", "**/" + p + "/**"};
    }
    try {
      for (const auto& glob : globs) {
        rule.expressions.push_back(
            std::make_shared<const Pattern>("^" + translateGlob(glob) + "$", caseInsensitive));
      }
    } catch (const std::invalid_argument&) {
      return false;
    }
    rules_.push_back(std::move(rule));
  }
  return true;
}

bool StIgnore::ignored(std::string_view relPath) const {
  for (const auto& rule : rules_) {
    for (const auto& expression : rule.expressions) {
      if (expression->matches(relPath)) return !rule.negated;
    }
  }
  return false;
}

}  // namespace app
