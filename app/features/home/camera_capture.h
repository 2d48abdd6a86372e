#pragma once

// The app's camera page: any number of photos and videos in one go, kept as temporary files
// until the page closes, then saved into the slot's notes folder as one series. This desktop
// program has no camera facility, so there the page shows that the camera cannot be opened.

#include <chrono>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The page as a full-screen route; the temporary files of its captures, in the order taken.
ui::Task<std::vector<std::string>> capturePhotosWithCamera(ui::SafeContext screen);

// The recording time as the page shows it: whole minutes, at least two digits, and seconds.
std::string elapsedText(std::chrono::seconds elapsed);

class PhotoCapture {
 public:
  // Opens the page once at a time and saves its captures below `root`; how many were saved,
  // 0 while another shoot runs.
  static ui::Task<int> shoot(ui::SafeContext screen, std::string root);
};

}  // namespace app
