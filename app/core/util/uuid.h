#pragma once

#include <string>

namespace app {

// A random (version 4) UUID in its canonical lower-case text form.
std::string randomUuid();

}  // namespace app
