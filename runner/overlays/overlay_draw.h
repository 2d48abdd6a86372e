#pragma once

// Painting an overlay button: state colour, ring, kind glyph and account badge.

#include <gtk/gtk.h>

struct Btn;

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

Rgb fillColour(const Btn& btn);
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer btn);
