/*
 * Counts the characters a reader would see in UTF-8 text, using ICU, and tests whether a whole
 * text matches a PCRE2 pattern. An InputPattern holds a shared Compiled from a process-wide cache,
 * so equal patterns compile once. An empty pattern holds none and accepts any text.
 */
#include "ui/widgets/input_rules.h"

// Must precede the include: it maps the generic pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace ui {

// Counts grapheme clusters, not bytes or code points: "e" followed by a combining accent is 1.
// Throws when ICU fails.
std::size_t graphemeCount(std::string_view utf8) {
  if (utf8.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // One iterator per thread: making one loads the break rules.
  thread_local std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!iterator) throw std::runtime_error("ICU character break rules unavailable");
  UText* text = utext_openUTF8(nullptr, utf8.data(), std::int64_t(utf8.size()), &status);
  // The iterator outlives the call but refers to the caller's bytes, so each call must set its
  // text before iterating.
  iterator->setText(text, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
  }
  utext_close(text);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not split the text into characters");
  return count;
}

class InputPattern::Compiled {
 public:
  explicit Compiled(std::string source) : source_(std::move(source)) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Anchoring both ends forces a whole match: "a|ab" accepts "ab" but not "abc".
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(),
                          PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    if (!code_) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      throw std::invalid_argument("input pattern '" + source_ + "' at " + std::to_string(offset) +
                                  ": " + reinterpret_cast<const char*>(message));
    }
  }
  ~Compiled() { pcre2_code_free(code_); }
  // A copy would free code_ twice.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  const std::string& source() const { return source_; }
  bool matchesWhole(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                         nullptr);
    pcre2_match_data_free(data);
    // Errors are negative too, so text that is invalid UTF-8 counts as not matching.
    return rc >= 0;
  }

 private:
  std::string source_;
  pcre2_code* code_ = nullptr;
};

InputPattern::InputPattern(const std::string& pattern) {
  if (pattern.empty()) return;
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Compiled>, std::less<>> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(pattern);
  if (found == cache.end()) {
    // A pattern that does not compile throws before anything is inserted.
    found = cache.emplace(pattern, std::make_shared<const Compiled>(pattern)).first;
  }
  compiled_ = found->second;
}

const std::string& InputPattern::source() const {
  static const std::string none;
  return compiled_ ? compiled_->source() : none;
}

bool InputPattern::matchesWhole(std::string_view utf8) const {
  return !compiled_ || compiled_->matchesWhole(utf8);
}

}  // namespace ui
