/*
 * Wraps PCRE2 behind a small class: the constructor compiles a pattern once, and search() runs it
 * and turns PCRE2's offsets into a Match. A Match holds offsets only, so group() must be given the
 * same text that was searched.
 */
#include "app/core/util/regex.h"

// Has to stand before the include, which refuses to work without a width; 8 makes the generic
// names mean the byte-string functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app {

struct Regex::Code {
  pcre2_code* compiled = nullptr;
};

std::optional<std::string_view> Regex::Match::group(std::string_view text, std::size_t n) const {
  // A group that took no part is either past the end of the list or marked npos.
  if (n >= groups.size() || groups[n].first == std::string_view::npos) return std::nullopt;
  return text.substr(groups[n].first, groups[n].second - groups[n].first);
}

Regex::Regex(std::string_view pattern, unsigned flags) : code_(new Code) {
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & caseless) options |= PCRE2_CASELESS;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  if (flags & dotAll) options |= PCRE2_DOTALL;
  // Without multi-line, "$" is the very end, not also before a final line feed.
  if (!(flags & multiline)) options |= PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // CR, LF and CRLF each count as a line end for ".", "^" and "$".
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code_->compiled) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "bad pattern %.*s: %s\n", int(pattern.size()), pattern.data(),
                 reinterpret_cast<const char*>(message));
    std::abort();
  }
  // The result can be ignored: without JIT code pcre2_match falls back to its interpreter.
  pcre2_jit_compile(code_->compiled, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() {
  pcre2_code_free(code_->compiled);
  delete code_;
}

std::optional<Regex::Match> Regex::search(std::string_view text, std::size_t from) const {
  // A start equal to the size is allowed, as an empty match can lie at the very end.
  if (from > text.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->compiled, nullptr);
  // The start is passed as an offset, not by cutting the text, so lookbehind and "^" still see
  // what precedes it and the offsets count from the start of text.
  int rc = pcre2_match(code_->compiled, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                       from, 0, data, nullptr);
  std::optional<Match> match;
  if (rc > 0) {
    PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
    match.emplace();
    // rc is the highest group that matched plus one: "(a)|(b)" on "a" gives 2, so group 2 is not
    // listed at all.
    for (int i = 0; i < rc; ++i) {
      match->groups.emplace_back(
          offsets[2 * i] == PCRE2_UNSET ? std::string_view::npos : std::size_t(offsets[2 * i]),
          std::size_t(offsets[2 * i + 1]));
    }
  }
  pcre2_match_data_free(data);
  return match;
}

}  // namespace app
