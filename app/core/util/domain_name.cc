/*
 * Converts a domain name to its ASCII form through one ICU converter that is opened on first use
 * and shared by later calls. Names with empty labels are turned away before ICU sees them, and
 * ICU's own findings are then filtered through the tolerated set.
 */
#include "app/core/util/domain_name.h"

#include <unicode/uidna.h>

#include <memory>

namespace app {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Rules about where hyphens go and how long names are do not make a name unusable here.
constexpr std::uint32_t kTolerated = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// If opening fails, the null pointer is kept for the rest of the run, and domainToAscii then
// answers none to every name.
const UIDNA* idna() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> made(uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return instance.get();
}

// A dot at the end also counts, so "example.ru." is refused.
bool hasEmptyLabel(std::string_view name) {
  return name.empty() || name.front() == '.' || name.back() == '.' ||
         name.find("..") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> domainToAscii(std::string_view name) {
  const UIDNA* converter = idna();
  if (!converter || hasEmptyLabel(name)) return std::nullopt;
  // A first guess: 10 bytes of input get 56 of output. On overflow ICU reports the length it
  // needs, and the second attempt runs with exactly that.
  std::string out(name.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(converter, name.data(), int32_t(name.size()),
                                            out.data(), int32_t(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(std::size_t(length));
      continue;
    }
    // ICU reports bad names in info.errors while status may still be success, so both are checked.
    if (U_FAILURE(status) || (info.errors & ~kTolerated) != 0) return std::nullopt;
    out.resize(std::size_t(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace app
