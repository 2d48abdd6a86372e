#pragma once

// A core's view and the renderer on the GTK thread, for tests and benchmarks: each frame goes
// straight to the renderer, the next one once GTK has laid out and drawn it (as in the
// program), and the renderer's input and reports reach the view through the core's loop,
// which the caller runs.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "ui/gtk/renderer.h"
#include "ui/loop/loop.h"
#include "ui/widgets/view.h"

namespace ui::gtk {

class InlineHost final : public RenderTarget, public Renderer::Core {
 public:
  // `widget` is a GtkBin in a toplevel window, as for Renderer.
  explicit InlineHost(GtkWidget* widget);
  ~InlineHost() override;

  Loop& loop() { return loop_; }
  View& view() { return view_; }
  Renderer& renderer() { return *renderer_; }

  // Runs the core and lays out the window until neither has anything left to do.
  void settle();

  void apply(render::Update update) override;
  void exitApp() override {}
  std::uint64_t input(InputEvent event) override;
  void key(KeyEvent event) override;
  void report(RendererReport report) override;

 private:
  GtkWidget* widget_;
  Loop loop_{LoopClock::virtualTime};
  View view_{*this, loop_};
  std::unique_ptr<Renderer> renderer_;
  std::uint64_t sent_ = 0;
  std::uint64_t handled_ = 0;
  bool applied_ = false;
};

}  // namespace ui::gtk
