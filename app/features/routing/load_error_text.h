#pragma once

#include <exception>
#include <string>

namespace app {

// The text a screen shows for a failed load: the error's own message.
std::string loadErrorText(std::exception_ptr error);

}  // namespace app
