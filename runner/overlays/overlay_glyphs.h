#pragma once

// The white glyph of each button kind, for a button of diameter b.

#include <cairo.h>

#include <string>

void drawGlyph(cairo_t* cr, const std::string& kind, double b);
void drawNote(cairo_t* cr, double b);
void drawFolderPerson(cairo_t* cr, double b);
void drawRecord(cairo_t* cr, double b);
void drawCamera(cairo_t* cr, double b);
