#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the daemon's commands.

// Blanks, tabs, carriage returns and line feeds removed at both ends.
std::string trim(std::string_view text);

// Pieces between delimiters, empty pieces dropped, pieces not trimmed.
std::vector<std::string> splitBy(std::string_view text, char delimiter);

// Every byte upper-cased (ASCII letters only).
std::string upperCased(std::string_view text);

// The decimal number at the start of the text after leading white space; nullopt-like false
// when there are no digits or the value does not fit a signed 32-bit integer.
bool leadingInt(std::string_view text, int& value);
