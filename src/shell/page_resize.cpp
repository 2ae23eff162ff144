#include "shell/page_resize.h"

#include <cstring>

#include "util/panic.h"

namespace galvorue {
namespace {

constexpr guint kPollMs = 30;

// Answers once the page's screen is at rest: its animations that end have ended (a dialog's
// fade-in starts with the old screen showing through it), and two frames have been drawn
// since, at the view's size that it answers with.
constexpr const char* kSettledScript = R"(
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  await frame();
  const ending = document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime));
  await Promise.allSettled(ending.map((a) => a.finished));
  await frame();
  await frame();
  return [innerWidth, innerHeight];
)";

// The size a page answered with; none for no answer, or one of another form.
std::optional<std::pair<int, int>> size_in(JSCValue* answer) {
  if (!answer || !jsc_value_is_array(answer)) return std::nullopt;
  JSCValue* width = jsc_value_object_get_property_at_index(answer, 0);
  JSCValue* height = jsc_value_object_get_property_at_index(answer, 1);
  const std::pair size{jsc_value_to_int32(width), jsc_value_to_int32(height)};
  g_object_unref(width);
  g_object_unref(height);
  return size;
}

bool painted(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, row + x * 4, sizeof pixel);
  return (pixel >> 24) != 0;  // alpha of a native-endian ARGB32 pixel
}

}  // namespace

bool view_holds_frame_of(GtkWidget* view, int width, int height) {
  const int scale = gtk_widget_get_scale_factor(view);
  const int w = width * scale, h = height * scale;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + scale, h + scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  // The view's own drawing, without the clip to its allocation that gtk_widget_draw adds:
  // what lies past the allocation tells a larger frame from one of the right size.
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "draw", cr, &handled);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const bool holds = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                     painted(surface, w - 1, h - 1) && !painted(surface, w, 0) && !painted(surface, 0, h);
  cairo_surface_destroy(surface);
  return holds;
}

PageResize::PageResize(GtkWindow* window, WebKitWebView* view)
    : window_(window),
      overlay_(gtk_overlay_new()),
      view_(GTK_WIDGET(view)),
      cancellable_(g_cancellable_new()) {
  // The view is the overlay's child, placed by place_child; the overlay itself asks for
  // no size, so the window's size stays the window's own.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view_);
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(place_child), this);
  // The picture is drawn over the view's own drawing, not by a widget of its own over the
  // view: a window over it would keep GTK from drawing the view, and a view composited on
  // the GPU takes in its next frame only when it is drawn.
  cover_handler_ = g_signal_connect_after(view_, "draw", G_CALLBACK(draw_cover), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

PageResize::~PageResize() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  stop_polling();
  drop_snapshot();
  if (window_) {
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
  }
}

void PageResize::resize(int width, int height, std::optional<std::pair<int, int>> min_size) {
  int current_width = 0, current_height = 0;
  gtk_window_get_size(window_, &current_width, &current_height);
  const bool same = current_width == width && current_height == height;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_)) || (same && !layout_size_)) {
    // Nothing shown yet, or nothing to change: no frame to keep.
    if (min_size) apply_min_size(*min_size);
    gtk_window_resize(window_, width, height);
    return;
  }
  layout_size_ = std::pair{width, height};
  min_size_ = min_size;
  released_ = false;
  following_window_ = false;
  renew_cancellable();
  drop_snapshot();
  show_cover(false);
  if (!frozen_) {
    gdk_window_freeze_updates(gtk_widget_get_window(GTK_WIDGET(window_)));
    frozen_ = true;
  }
  gtk_widget_queue_resize(overlay_);
  start_polling();
}

bool PageResize::shows_frame_of(int width, int height) const {
  const int scale = gtk_widget_get_scale_factor(view_);
  const bool covered = covered_ && snapshot_ && cairo_image_surface_get_width(snapshot_) == width * scale &&
                       cairo_image_surface_get_height(snapshot_) == height * scale;
  return covered || holds_own_frame_of(width, height);
}

void PageResize::move(int x, int y) {
  if (holding()) {
    position_ = std::pair{x, y};
    return;
  }
  gtk_window_move(window_, x, y);
}

void PageResize::apply_min_size(std::pair<int, int> min) {
  GdkGeometry geometry{};
  geometry.min_width = min.first;
  geometry.min_height = min.second;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void PageResize::start_polling() {
  deadline_us_ = g_get_monotonic_time() + hold_limit_us_;
  if (poll_source_ == 0) poll_source_ = g_timeout_add(kPollMs, poll, this);
}

void PageResize::stop_polling() {
  if (poll_source_ != 0) g_source_remove(poll_source_);
  poll_source_ = 0;
}

// Ends itself by clearing poll_source_ (finish does), never by removing its own source.
gboolean PageResize::poll(gpointer self) {
  auto* resize = static_cast<PageResize*>(self);
  run_guarded_main([&] { resize->check(); });
  return resize->poll_source_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// While held, the window shows its last frame until the page has one at the new size of
// its new screen at rest: its own, drawn after the page said it was at rest, or a picture
// of it asked for after that. Once released, the switch ends when GTK has laid the window
// out at the new size and the view has its own frame of it; until then the cover shows
// the page through pictures taken one after another.
void PageResize::check() {
  if (!window_ || !layout_size_) return finish();
  const auto [width, height] = *layout_size_;
  const bool late = g_get_monotonic_time() > deadline_us_;
  if (released_) {
    const bool sized = gtk_widget_get_allocated_width(overlay_) == width &&
                       gtk_widget_get_allocated_height(overlay_) == height;
    if (late || (following_window_ && !sized)) return finish();  // a window manager chose another size
    if (sized && (!covered_ || holds_own_frame_of(width, height))) return finish();
    // A picture costs the web process a whole paint, taken from the time its page needs.
    if (covered_ && !snapshot_pending_ && g_get_monotonic_time() >= next_snapshot_us_) request_snapshot();
    return;
  }
  if (late) return release();
  const bool laid_out =
      gtk_widget_get_allocated_width(view_) == width && gtk_widget_get_allocated_height(view_) == height;
  if (!laid_out) return;
  // Drawn at every poll: the view takes in the web process's newest frame only when drawn.
  const bool own_frame = holds_own_frame_of(width, height);
  if (!settled_) {
    if (!settle_pending_) ask_when_settled();
    return;
  }
  if (own_frame) return release();
  if (snapshot_) {
    show_cover(true);
    return release();
  }
  if (!snapshot_pending_) request_snapshot();
}

// The switch is over: the view shows its own frames at the window's size.
void PageResize::finish() {
  poll_source_ = 0;
  if (window_) show_cover(false);
  drop_snapshot();
  layout_size_.reset();
  released_ = false;
  following_window_ = false;
}

// Operations still under way belong to the switch before: they end cancelled, and their
// answers are dropped.
void PageResize::renew_cancellable() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  cancellable_ = g_cancellable_new();
  snapshot_pending_ = false;
  settle_pending_ = false;
  settled_ = false;
}

void PageResize::ask_when_settled() {
  settle_pending_ = true;
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_), kSettledScript, -1, nullptr, nullptr,
                                                 nullptr, cancellable_, on_settled, this);
}

void PageResize::on_settled(GObject* view, GAsyncResult* result, gpointer self) {
  run_guarded_main([&] {
    GError* error = nullptr;
    JSCValue* answer =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (cancelled) return;  // a later switch, or the window or the PageResize is gone
    }
    // A page that cannot answer (none loaded yet, or a script error) has no screen to
    // wait for: the size alone decides, as before the page runs.
    static_cast<PageResize*>(self)->take_settled(size_in(answer));
    if (answer) g_object_unref(answer);
  });
}

// The page at rest at another size (the view's new size has not reached it yet) is asked
// again at the next poll; no size is no answer.
void PageResize::take_settled(std::optional<std::pair<int, int>> size) {
  settle_pending_ = false;
  if (!layout_size_) return;
  settled_ = !size || *size == *layout_size_;
}

// A picture of the page as laid out now, drawn by the web process apart from its frames.
void PageResize::request_snapshot() {
  snapshot_pending_ = true;
  next_snapshot_us_ = g_get_monotonic_time() + kSnapshotEveryUs;
  webkit_web_view_get_snapshot(
      WEBKIT_WEB_VIEW(view_), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          if (cancelled) return;  // the window, or the PageResize, is gone
        }
        run_guarded_main([&] { static_cast<PageResize*>(self)->take_snapshot(surface); });
      },
      this);
}

// Keeps a picture only of the size being switched to: an older one shows the page as it
// was laid out before.
void PageResize::take_snapshot(cairo_surface_t* surface) {
  snapshot_pending_ = false;
  if (!surface) return;
  const int scale = gtk_widget_get_scale_factor(view_);
  if (!layout_size_ || cairo_image_surface_get_width(surface) != layout_size_->first * scale ||
      cairo_image_surface_get_height(surface) != layout_size_->second * scale) {
    cairo_surface_destroy(surface);
    return;
  }
  drop_snapshot();
  snapshot_ = surface;
  if (covered_) gtk_widget_queue_draw(view_);
}

void PageResize::show_cover(bool shown) {
  if (covered_ == shown) return;
  covered_ = shown;
  gtk_widget_queue_draw(view_);
}

// The view's own frame, without the picture drawn over it.
bool PageResize::holds_own_frame_of(int width, int height) const {
  g_signal_handler_block(view_, cover_handler_);
  const bool holds = view_holds_frame_of(view_, width, height);
  g_signal_handler_unblock(view_, cover_handler_);
  return holds;
}

void PageResize::drop_snapshot() {
  if (snapshot_) cairo_surface_destroy(snapshot_);
  snapshot_ = nullptr;
}

// The window takes the size (and the place) in one request and draws again: GTK holds
// its drawing until the window has the size, and the page has a frame of it to show.
void PageResize::release() {
  released_ = true;
  deadline_us_ = g_get_monotonic_time() + hold_limit_us_;
  const auto [width, height] = *layout_size_;
  if (min_size_) apply_min_size(*min_size_);
  min_size_.reset();
  if (position_) gtk_window_move(window_, position_->first, position_->second);
  position_.reset();
  gtk_window_get_size(window_, &size_at_release_.first, &size_at_release_.second);
  gtk_window_resize(window_, width, height);
  if (frozen_) {
    gdk_window_thaw_updates(gtk_widget_get_window(GTK_WIDGET(window_)));
    frozen_ = false;
  }
}

gboolean PageResize::place_child(GtkOverlay* overlay, GtkWidget*, GdkRectangle* allocation, gpointer self) {
  const auto* resize = static_cast<const PageResize*>(self);
  allocation->x = 0;
  allocation->y = 0;
  if (resize->layout_size_ && !resize->following_window_) {
    std::tie(allocation->width, allocation->height) = *resize->layout_size_;
  } else {
    allocation->width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
    allocation->height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  }
  return TRUE;
}

gboolean PageResize::draw_cover(GtkWidget*, cairo_t* cr, gpointer self) {
  const auto* resize = static_cast<const PageResize*>(self);
  if (!resize->covered_ || !resize->snapshot_) return FALSE;
  cairo_save(cr);
  cairo_set_source_surface(cr, resize->snapshot_, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// Once the window has another size than at the release (the new one, or another that a
// window manager chose), the view follows the window again.
gboolean PageResize::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  run_guarded_main([&] {
    auto* resize = static_cast<PageResize*>(self);
    if (!resize->released_ || !resize->layout_size_) return;
    const std::pair size{event->width, event->height};
    if (size == *resize->layout_size_ || size != resize->size_at_release_) resize->following_window_ = true;
  });
  return FALSE;
}

void PageResize::on_destroy(GtkWidget*, gpointer self) {
  run_guarded_main([&] {
    auto* resize = static_cast<PageResize*>(self);
    resize->stop_polling();
    g_cancellable_cancel(resize->cancellable_);  // no picture arrives for a view that is gone
    resize->window_ = nullptr;
  });
}

}  // namespace galvorue
