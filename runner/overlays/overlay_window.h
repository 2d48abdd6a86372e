#pragma once

// The window of an overlay button: a disc-shaped, undecorated dock window above all others.

#include <memory>
#include <string>

#include "runner/overlays/overlay_button.h"

std::unique_ptr<Btn> createButton(const std::string& kind, const std::string& clientId,
                                  int stackIndex);
void redraw(Btn& btn);
