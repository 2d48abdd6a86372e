#pragma once

// The tray as the rest of the program sees it. The slot state lives in "runner/tray.h".

// Redraws every tray icon from the current slots, status and texts; a changed list of slots
// first replaces the icons (the first call also picks the backend). Main loop only.
void skelvan_tray_refresh();
