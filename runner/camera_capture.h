#pragma once

// The camera window of the launcher's photo tool: a live preview and one still frame saved
// as a JPEG into the account slot's "#notes" folder.

#include <string>

void skelvan_show_camera_capture(const std::string& folder);
// The same window on another GStreamer source (tests use "videotestsrc").
void skelvan_show_camera_capture_from(const std::string& folder, const std::string& source);
