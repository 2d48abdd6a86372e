#pragma once

// Raises the soft limit of open files towards the hard limit, at most to 10240.

#include <sys/resource.h>

#include <functional>

// Tries halving targets from min(hard, 10240) down to the current soft limit; returns the
// new soft limit, or 0 when it stays as it was.
rlim_t raiseSoftLimit(rlim_t soft, rlim_t hard, const std::function<bool(rlim_t)>& trySet);

// For the process, with the message on standard error when the limit went up.
void raiseOpenFileLimit();
