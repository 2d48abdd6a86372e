#pragma once

// The tray's texts: the core's translation when it sent one, else the built-in Russian text.

#include <string>

std::string tray_str(const std::string& key, const char* fallback);
