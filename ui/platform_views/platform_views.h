#pragma once

// Views the renderer makes natively: a video surface, an HTML document, a camera preview.
//
// Kind "platformView": viewType, params (map) by view type:
//   "video"   player (int): the id of a "skelvan/media" player (media_player.h), 0 while it
//             is not open (black); the video fitted and centred on black, with the standard
//             controls (play and pause, seek bar, volume, full screen) and subtitles.
//   "html"    html (string): the document laid out with scripts and network off, so that
//             images show only from data: URIs; text selectable; links do nothing.
//   "camera"  not on this platform: renders nothing.

#include <string>

#include "ui/channels/value.h"
#include "ui/platform_views/media_player.h"
#include "ui/widgets/widget.h"

namespace ui {

WidgetPtr PlatformView(std::string viewType, Map params, Key key = {});

// Rebuilds as the player opens.
WidgetPtr VideoSurface(MediaPlayer& player, Key key = {});

WidgetPtr HtmlView(std::string html, Key key = {});

}  // namespace ui
