#pragma once

// Readers of channel arguments that never fail: a missing key, a value of another kind or
// arguments that are not a map give the default.

#include <cstdint>
#include <string>

#include "ui/channels/value.h"

std::string stringArg(const ui::Value& args, const char* key, const std::string& fallback);
bool argBool(const ui::Value& args, const char* key, bool fallback = false);
std::int64_t intArg(const ui::Value& args, const char* key, std::int64_t fallback);
// The text items of a list joined by `separator`, other items skipped; empty for no list.
std::string joinList(const ui::Value* value, const char* separator);
std::string slotString(const ui::Value& slot, const char* key);
bool slotBool(const ui::Value& slot, const char* key, bool fallback);
