// Changes the size of a window that shows a page without ever showing the page at a size
// it was not laid out for.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace galvorue {

// WebKit draws a page at a new size only well after its view got that size (a round trip
// to the web process, and in practice not before the window has the size too); a window
// resized at once shows its last frame cut off, or short of its edge, or nothing, for that
// long. So the view is laid out at the new size first, behind the window's last frame (the
// window's drawing is held), until the page has a frame at that size of its new screen at
// rest: a screen that enters with an animation (a dialog fading in) shows the old screen
// through it at first, so the page is asked when its animations have ended, and only a
// frame drawn after that counts. The frame is the view's own, or a picture of the page
// that the web process draws apart from its frames. Then the window takes the size, and
// the place asked for with it, and shows that frame; a picture covers the view until the
// view has its own frame of the size (one picture every kSnapshotEveryUs at most: each
// costs the web process a whole paint, taken from the time its page needs). A page that
// has none within the hold limit (a web process that is stuck, or a machine very busy)
// gets the window all the same.
class PageResize {
 public:
  static constexpr std::int64_t kDefaultHoldLimitUs = 8'000'000;
  static constexpr std::int64_t kSnapshotEveryUs = 1'000'000;

  // Puts the view in the window, in a frame that can lay it out at a size of its own.
  PageResize(GtkWindow* window, WebKitWebView* view);
  ~PageResize();
  PageResize(const PageResize&) = delete;
  PageResize& operator=(const PageResize&) = delete;

  // Gives the window this size, with this minimum when one is given (a minimum the
  // window does not meet yet would otherwise grow it before the page is ready).
  void resize(int width, int height, std::optional<std::pair<int, int>> min_size);
  // Moves the window, together with the size being prepared when there is one.
  void move(int x, int y);
  bool holding() const { return layout_size_.has_value() && !released_; }
  // Whether a switch is under way, held or covered.
  bool switching() const { return layout_size_.has_value(); }
  // Whether the window, drawn now at width x height, shows a frame of the page at that
  // size: the view's own, or a picture of it over the view.
  bool shows_frame_of(int width, int height) const;
  void set_hold_limit_us(std::int64_t limit) { hold_limit_us_ = limit; }

 private:
  static gboolean place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer self);
  static gboolean draw_cover(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean poll(gpointer self);
  static gboolean on_configure(GtkWidget* window, GdkEventConfigure* event, gpointer self);
  static void on_settled(GObject* view, GAsyncResult* result, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);

  void apply_min_size(std::pair<int, int> min);
  void start_polling();
  void stop_polling();
  void check();
  void renew_cancellable();
  void ask_when_settled();
  void take_settled(std::optional<std::pair<int, int>> size);
  void request_snapshot();
  void take_snapshot(cairo_surface_t* surface);
  void drop_snapshot();
  void show_cover(bool shown);
  bool holds_own_frame_of(int width, int height) const;
  void release();
  void finish();

  GtkWindow* window_;
  GtkWidget* overlay_;
  GtkWidget* view_;
  GCancellable* cancellable_;  // renewed at each switch: a late answer is for an older one
  std::optional<std::pair<int, int>> layout_size_;  // the size being switched to
  std::optional<std::pair<int, int>> min_size_;
  std::optional<std::pair<int, int>> position_;
  std::pair<int, int> size_at_release_{0, 0};
  cairo_surface_t* snapshot_ = nullptr;
  bool snapshot_pending_ = false;
  bool settle_pending_ = false;
  bool settled_ = false;  // the page's screen has been at rest at the layout size
  bool covered_ = false;  // snapshot_ is drawn over the view
  gulong cover_handler_ = 0;
  bool frozen_ = false;
  bool released_ = false;
  bool following_window_ = false;  // the window has changed size since the release
  guint poll_source_ = 0;
  std::int64_t hold_limit_us_ = kDefaultHoldLimitUs;
  std::int64_t deadline_us_ = 0;
  std::int64_t next_snapshot_us_ = 0;
};

// Whether the view holds a frame of exactly width x height: drawn into a surface one
// pixel larger each way, such a frame covers the last pixel of that size and nothing past
// it.
bool view_holds_frame_of(GtkWidget* view, int width, int height);

}  // namespace galvorue
