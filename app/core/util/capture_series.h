#pragma once

// The captures of one camera session saved into the notes folder "#notes" under one series
// name: the moment of saving, "_", a running number of at least two digits, and the capture's
// own extension (2025-05-01_10-00-00_01.jpg, _02.jpg, _03.mp4). Taken numbers are skipped.

#include <string>
#include <vector>

#include "app/core/util/capture_name.h"

namespace app {

// How many were saved; each saved temporary file is removed, a failed one stays.
int saveCaptureSeries(const std::vector<std::string>& temporaryFiles, const std::string& root,
                      const CaptureClock& clock = std::chrono::system_clock::now);

}  // namespace app
