#pragma once

// The folder launcher: unfolds a column of capture tools for its account slot.

struct Btn;

void expandLauncher(const Btn& launcher);
void collapseLauncher();
// Folds when the main loop is next idle, after a child's click has finished.
void collapseLauncherWhenIdle();
