/*
 * Defines the GTK widget that shows the app and ties it to the core. An Embedder, created with the
 * view and deleted in its dispose, owns the core's runner, the renderer and the plug-in registry.
 * Input goes from the widget's event handlers through the renderer to the core; updates come back
 * through a sink into a queue, which the frame clock empties into the renderer. Realizing the view
 * creates its input window, reports its size and then starts the core, so messengers and plug-ins
 * can be set up before that.
 */
#include "ui/gtk/view_widget.h"

#include <deque>
#include <memory>
#include <utility>

#include "ui/gtk/gestures.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/theme_css.h"

namespace {

// What the view holds of the core: its thread, the renderer and the plug-ins.
class Embedder final : public ui::gtk::Renderer::Core {
 public:
  // The members are built in the order of their declarations, which this relies on: the runner
  // needs the sink, and the registry needs the runner's messenger. The renderer receives *this
  // while core_ is still empty, so its constructor must not send anything to the core.
  Embedder(GtkWidget* view, SkelvanProject project)
      : project_(std::move(project)),
        sink_(std::make_shared<Sink>(this)),
        renderer_(view, *this),
        core_(std::make_unique<ui::gtk::CoreRunner>(sink_)),
        plugins_(core_->messenger()) {}

  ~Embedder() override {
    core_.reset();  // no update arrives once the core's thread is gone
    // The sink is shared and may outlive this object; with the pointer cleared it drops updates.
    // The callbacks removed below carry a raw pointer to this object too.
    sink_->embedder = nullptr;
    if (tick_) gtk_widget_remove_tick_callback(renderer_.view(), tick_);
    if (fallback_) g_source_remove(fallback_);
    if (shown_) g_source_remove(shown_);
  }

  ui::gtk::Renderer& renderer() { return renderer_; }
  ui::BinaryMessenger& messenger() { return core_->messenger(); }
  ui::gtk::PluginRegistry& plugins() { return plugins_; }

  // A view can be realized again after being unrealized, for example when it moves to another
  // window; the core is started the first time only.
  void start() {
    if (started_) return;
    started_ = true;
    core_->start(project_.entry, project_.arguments);
  }

  std::uint64_t input(ui::InputEvent event) override { return core_->sendInput(std::move(event)); }
  void key(ui::KeyEvent event) override { core_->sendKey(std::move(event)); }
  void report(ui::RendererReport report) override { core_->sendReport(std::move(report)); }

 private:
  struct Sink final : ui::gtk::CoreRunner::Sink {
    explicit Sink(Embedder* e) : embedder(e) {}
    void applyUpdate(ui::render::Update update, std::uint64_t inputsSeen) override {
      if (embedder) embedder->queue(std::move(update), inputsSeen);
    }
    // Needs no embedder. Without a default GApplication the request has no effect.
    void exitApp() override {
      if (GApplication* app = g_application_get_default()) g_application_quit(app);
    }
    Embedder* embedder;
  };

  // At most one update per frame of the display: applied in the frame clock's update phase,
  // after which the core may build the next one. A window that is not shown gets them at
  // once, and a clock that stalls is not waited for beyond kFrameWaitMs.
  static constexpr guint kFrameWaitMs = 100;

  void queue(ui::render::Update update, std::uint64_t inputsSeen) {
    pending_.emplace_back(std::move(update), inputsSeen);
    GtkWidget* view = renderer_.view();
    // An unmapped view is not painted, so waiting for its frames would hold the core up. A tick or
    // timer left from before may still fire later and then finds the queue empty.
    if (!gtk_widget_get_mapped(view)) {
      while (!pending_.empty()) applyOne();
      return;
    }
    if (!tick_) {
      tick_ = gtk_widget_add_tick_callback(
          view,
          [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* self = static_cast<Embedder*>(data);
            self->applyOne();
            // With three updates waiting, three frames apply one each, and the third removes the
            // callback.
            if (!self->pending_.empty()) return G_SOURCE_CONTINUE;
            // Returning G_SOURCE_REMOVE ends the callback, so the id is forgotten here; otherwise
            // queue() would not add a new one and the destructor would remove a dead id.
            self->tick_ = 0;
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    }
    // Each new update restarts the wait: with updates at 0 and 60 ms and no frame between, the
    // timer fires at 160 ms and applies both.
    if (fallback_) g_source_remove(fallback_);
    fallback_ = g_timeout_add(
        kFrameWaitMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Embedder*>(data);
          // Cleared before the loop, because applyOne() would otherwise remove this running source
          // once the queue is empty.
          self->fallback_ = 0;
          while (!self->pending_.empty()) self->applyOne();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void applyOne() {
    // The tick can come after the timer has already emptied the queue.
    if (pending_.empty()) return;
    // Taken off the queue before it is applied, so an update queued in the course of apply() finds
    // the queue in order.
    auto [update, inputsSeen] = std::move(pending_.front());
    pending_.pop_front();
    renderer_.apply(update, inputsSeen);
    if (pending_.empty() && fallback_) {
      g_source_remove(fallback_);
      fallback_ = 0;
    }
    // Shown once painted, and once the rectangles it moved have gone out (the renderer's idle
    // work, queued before this).
    if (!shown_) {
      // One idle call answers for the updates applied before it runs: three applied in a row by
      // the timer give a single frameShown().
      shown_ = g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<Embedder*>(data);
            self->shown_ = 0;
            self->core_->frameShown();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    }
  }

  SkelvanProject project_;
  bool started_ = false;
  std::deque<std::pair<ui::render::Update, std::uint64_t>> pending_;
  // Ids of the pending tick callback, timer and idle source; 0 means none is pending.
  guint tick_ = 0;
  guint fallback_ = 0;
  guint shown_ = 0;
  std::shared_ptr<Sink> sink_;
  ui::gtk::Renderer renderer_;
  std::unique_ptr<ui::gtk::CoreRunner> core_;
  ui::gtk::PluginRegistry plugins_;
};

}  // namespace

// The embedder is null during construction and again after dispose, so handlers that GTK may call
// then check it. The event window exists only while the view is realized.
struct _SkelvanView {
  GtkBin parent_instance;
  Embedder* embedder;
  GdkWindow* eventWindow;
  GdkRGBA background;
  GtkWidget* watched;  // the toplevel whose state is the app's lifecycle
};

G_DEFINE_TYPE(SkelvanView, skelvan_view, GTK_TYPE_BIN)

namespace {

guint firstFrameSignal = 0;

// Resumed while the window has the focus, inactive while shown without it, hidden while it
// is hidden or iconified.
void reportLifecycle(GtkWidget* window, SkelvanView* self) {
  if (!self->embedder) return;
  ui::AppLifecycleState state = ui::AppLifecycleState::inactive;
  GdkWindow* gdk = gtk_widget_get_window(window);
  bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  // Checked before the focus, so an iconified window counts as hidden even if it is still marked
  // active.
  if (!gtk_widget_get_mapped(window) || iconified) {
    state = ui::AppLifecycleState::hidden;
  } else if (gtk_window_is_active(GTK_WINDOW(window))) {
    state = ui::AppLifecycleState::resumed;
  }
  self->embedder->renderer().lifecycle(state);
}

// Follows the toplevel the view sits in. Realizing again in the same window returns early, which
// keeps each change from being reported twice.
void watchWindow(SkelvanView* self) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self));
  if (!GTK_IS_WINDOW(top) || self->watched == top) return;
  self->watched = top;
  // One handler serves the three event signals below, which share a signature. FALSE lets the
  // event go on to others.
  auto changed = G_CALLBACK(+[](GtkWidget* window, gpointer, SkelvanView* view) -> gboolean {
    reportLifecycle(window, view);
    return FALSE;
  });
  for (const char* signal : {"window-state-event", "map-event", "unmap-event"}) {
    // Connecting this way ends the handler together with the view. G_CONNECT_AFTER runs it after
    // the window's own handler, when the window's state is up to date.
    g_signal_connect_object(top, signal, changed, self, G_CONNECT_AFTER);
  }
  g_signal_connect_object(top, "notify::is-active",
                          G_CALLBACK(+[](GtkWidget* window, GParamSpec*, SkelvanView* view) {
                            reportLifecycle(window, view);
                          }),
                          self, G_CONNECT_AFTER);
}

// The view draws on its parent's window and has no visible one of its own; an invisible input-only
// window over its area collects the pointer events.
void realize(GtkWidget* widget) {
  auto* self = SKELVAN_VIEW(widget);
  gtk_widget_set_realized(widget, TRUE);
  GdkWindow* parent = gtk_widget_get_parent_window(widget);
  gtk_widget_set_window(widget, parent);
  // The widget gives up a reference to its window when unrealized, while the parent's window is
  // only borrowed here, so one is added.
  g_object_ref(parent);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.x = a.x;
  attributes.y = a.y;
  attributes.width = a.width;
  attributes.height = a.height;
  attributes.event_mask = gtk_widget_get_events(widget) | ui::gtk::kPointerEvents;
  self->eventWindow = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y);
  // Makes GTK deliver the events of this window to the view.
  gtk_widget_register_window(widget, self->eventWindow);
  ui::gtk::installTheme(gtk_widget_get_screen(widget));
  watchWindow(self);
  // The window's size goes to the core before its first frame.
  self->embedder->renderer().allocated();
  self->embedder->start();
}

// Undoes realize() for the event window, which must be unregistered before it is destroyed. The
// core keeps running.
void unrealize(GtkWidget* widget) {
  auto* self = SKELVAN_VIEW(widget);
  if (self->eventWindow) {
    gtk_widget_unregister_window(widget, self->eventWindow);
    gdk_window_destroy(self->eventWindow);
    self->eventWindow = nullptr;
  }
  GTK_WIDGET_CLASS(skelvan_view_parent_class)->unrealize(widget);
}

void map(GtkWidget* widget) {
  auto* self = SKELVAN_VIEW(widget);
  // Below every window of the children, so that they get their own clicks first.
  if (self->eventWindow) gdk_window_show_unraised(self->eventWindow);
  GTK_WIDGET_CLASS(skelvan_view_parent_class)->map(widget);
}

void unmap(GtkWidget* widget) {
  auto* self = SKELVAN_VIEW(widget);
  if (self->eventWindow) gdk_window_hide(self->eventWindow);
  GTK_WIDGET_CLASS(skelvan_view_parent_class)->unmap(widget);
}

// The window's size is the window's business: the view asks for none.
void preferredSize(GtkWidget*, int* minimum, int* natural) { *minimum = *natural = 1; }

void sizeAllocate(GtkWidget* widget, GtkAllocation* a) {
  auto* self = SKELVAN_VIEW(widget);
  gtk_widget_set_allocation(widget, a);
  // The position is relative to the parent's window, as in realize(), and not to the view.
  if (self->eventWindow) gdk_window_move_resize(self->eventWindow, a->x, a->y, a->width, a->height);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
      child && gtk_widget_get_visible(child)) {
    int minW, natW;
    // GTK expects a child to be asked for its size before it gets one. The answer is not used: the
    // child gets the view's full area.
    gtk_widget_get_preferred_width(child, &minW, &natW);
    gtk_widget_size_allocate(child, a);
  }
  gtk_widget_set_clip(widget, a);
  // Tells the renderer about the new size; the check covers an allocation without an embedder.
  if (self->embedder) self->embedder->renderer().allocated();
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  auto* self = SKELVAN_VIEW(widget);
  // Painted first, so it shows wherever the children leave the view uncovered.
  gdk_cairo_set_source_rgba(cr, &self->background);
  cairo_paint(cr);
  return GTK_WIDGET_CLASS(skelvan_view_parent_class)->draw(widget, cr);
}

// Serves presses and releases. The renderer's answer decides whether GTK passes the event on;
// without an embedder it does.
gboolean keyEvent(GtkWidget* widget, GdkEventKey* event) {
  auto* self = SKELVAN_VIEW(widget);
  return self->embedder && self->embedder->renderer().key(event);
}

gboolean buttonEvent(GtkWidget* widget, GdkEventButton* event) {
  auto* self = SKELVAN_VIEW(widget);
  return self->embedder && self->embedder->renderer().pointer(reinterpret_cast<GdkEvent*>(event));
}

gboolean scrollEvent(GtkWidget* widget, GdkEventScroll* event) {
  auto* self = SKELVAN_VIEW(widget);
  return self->embedder && self->embedder->renderer().pointer(reinterpret_cast<GdkEvent*>(event));
}

gboolean motionEvent(GtkWidget* widget, GdkEventMotion* event) {
  auto* self = SKELVAN_VIEW(widget);
  return self->embedder && self->embedder->renderer().pointer(reinterpret_cast<GdkEvent*>(event));
}

void dispose(GObject* object) {
  auto* self = SKELVAN_VIEW(object);
  // Stops the core; the children go with the renderer.
  delete std::exchange(self->embedder, nullptr);
  G_OBJECT_CLASS(skelvan_view_parent_class)->dispose(object);
}

}  // namespace

static void skelvan_view_class_init(SkelvanViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GtkWidgetClass* w = GTK_WIDGET_CLASS(klass);
  w->realize = realize;
  w->unrealize = unrealize;
  w->map = map;
  w->unmap = unmap;
  w->get_preferred_width = preferredSize;
  w->get_preferred_height = preferredSize;
  w->size_allocate = sizeAllocate;
  w->draw = draw;
  w->key_press_event = keyEvent;
  w->key_release_event = keyEvent;
  w->button_press_event = buttonEvent;
  w->button_release_event = buttonEvent;
  w->motion_notify_event = motionEvent;
  w->scroll_event = scrollEvent;
  // The theme's style sheet selects by this name; changing it here alone would leave the controls
  // unstyled.
  gtk_widget_class_set_css_name(w, "skelvanview");
  firstFrameSignal = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                  nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void skelvan_view_init(SkelvanView* self) {
  self->background = {0, 0, 0, 1};
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
  // Key events go to the focused widget, so the view must be able to take the focus.
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
}

SkelvanView* skelvan_view_new(const SkelvanProject& project) {
  auto* self = SKELVAN_VIEW(g_object_new(SKELVAN_TYPE_VIEW, nullptr));
  // Needs the finished widget, so it cannot move into skelvan_view_init(), which has no project
  // either.
  self->embedder = new Embedder(GTK_WIDGET(self), project);
  self->embedder->renderer().setFirstFrameHandler(
      [self] { g_signal_emit(self, firstFrameSignal, 0); });
  return self;
}

// Usable as soon as the view is created, before the core starts. The embedder is not checked, so
// neither this nor the registry's getter may be called on a disposed view, and their references
// end with it.
ui::BinaryMessenger& skelvan_view_get_messenger(SkelvanView* view) {
  return view->embedder->messenger();
}

ui::gtk::PluginRegistry& skelvan_view_get_plugin_registry(SkelvanView* view) {
  return view->embedder->plugins();
}

void skelvan_view_set_background_color(SkelvanView* view, const GdkRGBA* color) {
  view->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}
