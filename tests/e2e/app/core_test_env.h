#pragma once

// What a test's core reads from the environment the test gave the program.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

// The variable's value; the empty text when it is not set.
inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace e2e
