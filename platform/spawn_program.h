#pragma once

// How the core starts an outside program: directly (no shell), with only the standard streams
// it is given, and with signals as a program expects them.

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

namespace platform {

// argv[0] is the program's path. Each stream is a descriptor to put in place of standard input,
// output and error, or -1 for /dev/null. Throws std::system_error when it cannot be started.
pid_t spawnProgram(const std::vector<std::string>& argv, std::array<int, 3> streams);

}  // namespace platform
