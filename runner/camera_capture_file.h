#pragma once

// The camera's pipeline text and the names of its photo files.

#include <string>

std::string cameraPipelineDescription(const std::string& source, bool haveGtksink);
// The local time as 2025-03-07_14-05-09.
std::string cameraStamp();
// "<dir>/<stamp>.jpg", else the first "<dir>/<stamp> (n).jpg" from n = 2 that does not exist.
std::string cameraPhotoPath(const std::string& notesDir, const std::string& stamp);
