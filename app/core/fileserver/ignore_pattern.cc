/*
 * Turns a glob into a flat list of steps and walks a path through it, holding the set of steps
 * reached so far instead of backtracking. The constructor frames the glob with optional steps
 * before and after, while Builder appends the glob's own steps and notes its longest certain text.
 * `matches` first looks for that text, then reads the path one code point at a time. Forks and
 * jumps name their targets by index and other steps lead to the next index, so the order of
 * `steps_` matters.
 */
#include "app/core/fileserver/ignore_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "app/core/util/utf8.h"

namespace app {

namespace {

// One per thread, so that rules can be asked from any thread.
pcre2_match_data* oneCharMatch() {
  struct Holder {
    // One offset pair is enough: only the return code of the match is read.
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}

}  // namespace

// Whether one character belongs to a regular-expression class. A lone class has nothing to
// backtrack over; the answers for ASCII are worked out once.
class IgnorePattern::CharClass {
 public:
  CharClass(const std::string& expression, bool caseInsensitive) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Anchored at both ends, the expression has to take the whole character it is given.
    std::uint32_t options = PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    if (caseInsensitive) options |= PCRE2_CASELESS;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                          options, &error, &offset, nullptr);
    if (!code_) throw std::invalid_argument("bad class " + expression);
    // Needs `code_`, so it follows the compile. A byte below 128 is a complete UTF-8 sequence by
    // itself.
    for (std::size_t c = 0; c < ascii_.size(); ++c) {
      const char byte = static_cast<char>(c);
      ascii_[c] = matches(std::string_view(&byte, 1));
    }
  }
  ~CharClass() { pcre2_code_free(code_); }
  CharClass(const CharClass&) = delete;
  CharClass& operator=(const CharClass&) = delete;

  // `encoded` is the character's UTF-8 sequence.
  bool contains(char32_t c, std::string_view encoded) const {
    return c < ascii_.size() ? ascii_[c] : matches(encoded);
  }

 private:
  bool matches(std::string_view encoded) const {
    // No match and errors are both negative, so an error reads as "not in the class".
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(encoded.data()), encoded.size(), 0, 0,
                       oneCharMatch(), nullptr) >= 0;
  }

  pcre2_code* code_ = nullptr;
  std::bitset<128> ascii_;
};

class IgnorePattern::Builder {
 public:
  Builder(std::vector<Step>& steps, bool caseInsensitive)
      : steps_(steps), caseInsensitive_(caseInsensitive) {}

  // The longest run of plain characters outside braces.
  std::string longestLiteral() {
    endRun();
    return longest_;
  }

  void sequence(std::string_view glob) {
    for (std::size_t i = 0; i < glob.size(); ++i) {
      const char c = glob[i];
      // An opening bracket without its closing one leaves npos here and ends up in the last branch
      // as a plain character.
      const auto close = c == '['   ? glob.find(']', i + 1)
                         : c == '{' ? glob.find('}', i + 1)
                                    : std::string_view::npos;
      if (c == '*') {
        const bool twice = i + 1 < glob.size() && glob[i + 1] == '*';
        add({.kind = twice ? Step::Kind::pathRun : Step::Kind::segmentRun});
        if (twice) ++i;
      } else if (c == '?') {
        add({.kind = Step::Kind::anyButSlash});
      } else if (c == '[' && close != std::string_view::npos) {
        auto inside = glob.substr(i + 1, close - i - 1);
        std::string expression = "[";
        if (inside.starts_with('!')) {
          expression += '^';
          inside.remove_prefix(1);
        }
        expression += inside;
        expression += ']';
        charClass(expression);
        i = close;
      } else if (c == '{' && close != std::string_view::npos) {
        alternatives(glob.substr(i + 1, close - i - 1));
        i = close;
      } else {
        auto decoded = utf8CharAt(glob, i);
        if (!decoded) throw std::invalid_argument("glob is not UTF-8");
        character(decoded->codePoint);
        // The loop's own ++i covers one byte, so a 3-byte character adds 2 here.
        i += decoded->length - 1;
      }
    }
  }

 private:
  void add(Step step) {
    // Outside braces, any step but an exact character closes the run, the fork of a brace
    // included: "ab{c,d}ef" gives "ab", never "abef". Inside braces the run is left alone, since a
    // path need not hold any one alternative.
    if (depth_ == 0 && step.kind == Step::Kind::character) {
      appendUtf8(run_, step.character);
    } else if (depth_ == 0) {
      endRun();
    }
    steps_.push_back(std::move(step));
  }

  void endRun() {
    if (run_.size() > longest_.size()) longest_ = run_;
    run_.clear();
  }

  // Braces do not nest: the text up to the first "}" split at ",".
  void alternatives(std::string_view inside) {
    // For "{ab,c}" starting at step 5: fork 5, "a" 6, "b" 7, jump 8, "c" 9, jump 10. Only then are
    // the targets known: {6, 9} for the fork, 11 for both jumps. Step 11 may not exist yet, but
    // the constructor appends more steps after the glob.
    const auto fork = steps_.size();
    add({.kind = Step::Kind::fork});
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    ++depth_;
    for (std::size_t start = 0;;) {
      const auto comma = inside.find(',', start);
      starts.push_back(steps_.size());
      // Without a comma, npos - start still reaches past the end and substr cuts it to the rest.
      // An empty piece, as in "{a,}", adds only its jump and so takes no character.
      sequence(inside.substr(start, comma - start));
      ends.push_back(steps_.size());
      add({.kind = Step::Kind::jump});
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    --depth_;
    for (auto end : ends) steps_[end].targets = {steps_.size()};
    steps_[fork].targets = std::move(starts);
  }

  void character(char32_t c) {
    // True for characters that may have another case: ASCII letters and, without a closer look,
    // everything from 0x80 up. In a case-insensitive rule these become classes and close the run,
    // which keeps `literal_` fit for an exact byte search.
    const bool caseless = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!caseInsensitive_ || !caseless) {
      add({.kind = Step::Kind::character, .character = c});
      return;
    }
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
    charClass(escaped);
  }

  void charClass(const std::string& expression) {
    // Repeated classes and letters share one compiled object. The case option is fixed for a
    // Builder, so the expression alone is enough of a key.
    auto& known = classes_[expression];
    if (!known) known = std::make_shared<const CharClass>(expression, caseInsensitive_);
    add({.kind = Step::Kind::charClass, .charClass = known});
  }

  std::vector<Step>& steps_;
  const bool caseInsensitive_;
  std::map<std::string, std::shared_ptr<const CharClass>> classes_;
  int depth_ = 0;
  std::string run_;
  std::string longest_;
};

// An unanchored "*.o" becomes fork 0, "**" 1, "/" 2, "*" 3, "." 4, "o" 5, fork 6, accept 7, "/" 8,
// "**" 9, accept 10. "x.o" starts at 3, "src/x.o" gets there through 1 and 2, and "x.o/y" ends at
// 10.
IgnorePattern::IgnorePattern(std::string_view glob, bool anchored, bool caseInsensitive) {
  using Kind = Step::Kind;
  if (!anchored) {
    // "**/" in front, or nothing.
    steps_.push_back({.kind = Kind::fork, .targets = {1, 3}});
    steps_.push_back({.kind = Kind::pathRun});
    steps_.push_back({.kind = Kind::character, .character = '/'});
  }
  Builder builder(steps_, caseInsensitive);
  builder.sequence(glob);
  // The framing steps bypass `add`, so their optional "/" never becomes text that a path must
  // hold.
  literal_ = builder.longestLiteral();
  // "/**" behind, or nothing.
  const auto end = steps_.size();
  steps_.push_back({.kind = Kind::fork, .targets = {end + 1, end + 2}});
  steps_.push_back({.kind = Kind::accept});
  steps_.push_back({.kind = Kind::character, .character = '/'});
  steps_.push_back({.kind = Kind::pathRun});
  steps_.push_back({.kind = Kind::accept});
}

bool IgnorePattern::matches(std::string_view path) const {
  if (path.find(literal_) == std::string_view::npos) return false;
  constexpr auto kNever = static_cast<std::size_t>(-1);
  // Kept between calls: most paths are short, and this runs for every path of every scan.
  thread_local std::vector<std::size_t> listedAt;
  thread_local std::vector<std::size_t> current;
  thread_local std::vector<std::size_t> next;
  thread_local std::vector<std::size_t> pending;
  // Each step is listed at most once per position of the path.
  listedAt.assign(steps_.size(), kNever);
  current.clear();
  auto enter = [&](std::vector<std::size_t>& list, std::size_t first, std::size_t position) {
    pending.assign(1, first);
    while (!pending.empty()) {
      const auto index = pending.back();
      pending.pop_back();
      if (listedAt[index] == position) continue;
      listedAt[index] = position;
      const Step& step = steps_[index];
      switch (step.kind) {
        case Step::Kind::fork:
        case Step::Kind::jump:
          pending.insert(pending.end(), step.targets.begin(), step.targets.end());
          break;
        case Step::Kind::segmentRun:
        case Step::Kind::pathRun:
          list.push_back(index);
          pending.push_back(index + 1);  // the run may also be empty
          break;
        default:
          list.push_back(index);
      }
    }
  };

  enter(current, 0, 0);
  std::size_t position = 0;
  for (std::size_t at = 0; at < path.size();) {
    // Like the regular expressions the rules once were: a path that is not UTF-8 never matches.
    auto decoded = utf8CharAt(path, at);
    if (!decoded) return false;
    const char32_t c = decoded->codePoint;
    const auto encoded = path.substr(at, decoded->length);
    at += decoded->length;
    // Has to change before this character's first `enter`, or the stamps in `listedAt` from the
    // previous position would hide steps that are due again.
    ++position;
    next.clear();
    for (auto index : current) {
      const Step& step = steps_[index];
      switch (step.kind) {
        case Step::Kind::character:
          if (c == step.character) enter(next, index + 1, position);
          break;
        case Step::Kind::anyButSlash:
          if (c != '/') enter(next, index + 1, position);
          break;
        case Step::Kind::charClass:
          if (step.charClass->contains(c, encoded)) enter(next, index + 1, position);
          break;
        case Step::Kind::segmentRun:
          // Entering the run again also lists the step behind it, so the run can end after any
          // character.
          if (c != '/') enter(next, index, position);
          break;
        case Step::Kind::pathRun:
          if (c != '\n') enter(next, index, position);
          break;
        default:
          break;
      }
    }
    if (next.empty()) return false;
    std::swap(current, next);
  }
  // An accept reached earlier is dropped at the next character, so only a path read to its end
  // counts.
  return std::any_of(current.begin(), current.end(),
                     [&](auto index) { return steps_[index].kind == Step::Kind::accept; });
}

}  // namespace app
