#pragma once

// Where an overlay button stands: a saved place that still lies on a monitor, else a fixed
// column at the right edge of the work area.

#include <string>
#include <utility>
#include <vector>

struct Btn;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::pair<int, int> defaultPlace(const std::string& kind, int stackIndex, const Rect& workArea);
// The button's square overlaps at least one monitor's full geometry.
bool placeIsValid(int x, int y, const std::vector<Rect>& monitors);

std::string posFile();
std::string posId(const Btn& btn);

// Moves the window; with no display or monitor it stays where the window manager put it.
void placeButton(Btn& btn, int stackIndex);
// The work area of the primary monitor, else of monitor 0; false with no display or monitor.
bool primaryWorkArea(Rect& out);
void saveButtonPlace(const Btn& btn);
