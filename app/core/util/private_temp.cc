/*
 * Creates one temporary folder on first use and puts new files with mode 0600 into it.
 */
#include "app/core/util/private_temp.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace app {

namespace {

std::filesystem::path makeTempDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  int error = 0;
  for (std::string parent : {std::string(runtime ? runtime : ""), std::string("/tmp")}) {
    if (parent.empty()) continue;
    std::string pattern = parent + "/skelvan-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern is then the real path.
    if (::mkdtemp(pattern.data())) return pattern;
    error = errno;
  }
  throw std::system_error(error, std::generic_category(), "no private temporary folder");
}

}  // namespace

const std::filesystem::path& privateTempDir() {
  // If makeTempDir throws, dir stays uninitialised and the next call tries again.
  static const std::filesystem::path dir = makeTempDir();
  return dir;
}

FreeFile createPrivateTempFile(std::string_view name) {
  return createFreeFile(privateTempDir(), name, 0600);
}

}  // namespace app
