#pragma once

// Lets an end-to-end test drive the real core's screens: commands, one a line, from the file
// "commands" in the folder named by SKELVAN_TEST_COMMANDS, each answered in the file "report"
// there with "done N" (N counts from 1) after its own lines, once the frame that shows what
// it changed is painted and its rectangles are in:
//   go LOCATION     the router shows the location
//   tap TEXT        taps the last shown text, tooltip or key TEXT (an overlay's comes last)
//   choose KIND N   the last control of that kind (a tab bar, a drop-down) changes to choice N
//   focus KEY       focuses the text field with that key, so that typing and pasting go there
//   field KEY       "field T": the text in the text field with that key
//   texts           "text T" for every text shown, in order, and "error E" for a text field's
//                   error line
//   buttons         "button X Y W H LABEL" for every shown button and menu item with a label,
//                   in order, with its rectangle in the window
//   rect NAME       "rect X Y W H": where the last shown text, tooltip or key NAME is
//   enabled NAME    "enabled yes" or "enabled no": whether what NAME names can be tapped
//   push LOCATION   the router pushes the location
//   where           "location L" (the router's) and "routes N" (routes of every navigator)
//   width           "width W": the window's width as the core knows it
//   qr PAYLOAD      opens the QR dialog for the payload with the caption "Scan me"

#include "ui/app/core_host.h"

namespace e2e {

// Does nothing unless SKELVAN_TEST_COMMANDS is set.
void takeCommands(const ui::CoreHost& host);

}  // namespace e2e
