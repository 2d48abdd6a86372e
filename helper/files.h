#pragma once

#include <sys/types.h>

#include <string>

// Replaces the file through "<path>.tmp" and a rename. The daemon's files hold engine keys and
// server secrets, so they are created readable by root alone (0600).
bool writeFile(const std::string& path, const std::string& text);

// Creates every missing directory along the path with the mode, then sets the path's mode to
// 0755; failures are ignored (later writes fail in their own place).
void ensureDir(const std::string& path, mode_t mode);

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& text);
