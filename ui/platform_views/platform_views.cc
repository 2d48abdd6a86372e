/*
 * Builds the "platformView" primitive and two ready forms of it, each a view type with its params
 * map.
 */
#include "ui/platform_views/platform_views.h"

#include "ui/widgets/listenable_builder.h"
#include "ui/widgets/primitive.h"

namespace ui {

WidgetPtr PlatformView(std::string viewType, Map params, Key key) {
  return PrimitiveBuilder("platformView", std::move(key))
      .prop("viewType", std::move(viewType))
      .prop("params", std::move(params))
      .track();
}

WidgetPtr VideoSurface(MediaPlayer& player, Key key) {
  // The builder keeps this pointer and reads id() at each rebuild, so the params go from 0 to the
  // real id; the player must outlive the widget.
  MediaPlayer* p = &player;
  return listening(
      player,
      [p](BuildContext&) {
        return PlatformView("video", Map{{"player", p->id()}});
      },
      std::move(key));
}

WidgetPtr HtmlView(std::string html, Key key) {
  return PlatformView("html", Map{{"html", std::move(html)}}, std::move(key));
}

}  // namespace ui
