#include "ui/gtk/inline_host.h"

#include "ui/widgets/layout.h"

namespace ui::gtk {

InlineHost::InlineHost(GtkWidget* widget)
    : widget_(widget), renderer_(std::make_unique<Renderer>(widget, *this)) {
  view_.setPaced(true);
}

InlineHost::~InlineHost() {
  view_.runApp(SizedBox());
  loop_.pump();
  renderer_.reset();
}

void InlineHost::apply(render::Update update) {
  renderer_->apply(update, handled_);
  applied_ = true;
}

std::uint64_t InlineHost::input(InputEvent event) {
  std::uint64_t seq = ++sent_;
  loop_.post([this, event, seq] {
    view_.handleInput(event);
    handled_ = seq;
  });
  return seq;
}

void InlineHost::key(KeyEvent event) {
  loop_.post([this, event] { view_.handleKey(event); });
}

void InlineHost::report(RendererReport report) {
  loop_.post([this, report] { view_.handleReport(report); });
}

void InlineHost::settle() {
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  for (int round = 0; round < 100; ++round) {
    applied_ = false;
    loop_.pump();
    // Lays out now, then lets the rectangles go out.
    gtk_container_check_resize(GTK_CONTAINER(top));
    bool busy = applied_;
    while (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      busy = true;
    }
    // As in the program, the next frame is built once GTK has shown this one.
    view_.rendererReady();
    if (!busy && !loop_.frameRequested()) return;
  }
}

}  // namespace ui::gtk
