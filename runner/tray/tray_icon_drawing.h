#pragma once

// The tray's pictures: a shield for the tunnel, a cloud for the folder, with a number badge.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

// A new 22 x 22 picture; badge 0 draws none, otherwise its last digit.
GdkPixbuf* drawIcon(double r, double g, double b, bool folder, int badge);
// The cache file's name, after shape, badge and colour, e.g. "shield-0-15c684.png".
std::string trayIconFileName(bool folder, int badge, double r, double g, double b);
