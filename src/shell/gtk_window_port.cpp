/*
 * Drives one GTK window for the window port: showing, hiding, sizing, minimum sizes and centring.
 * When a resize helper is attached, sizes and moves go through it. A minimum larger than the
 * mapped window is held in pending_min_size_ until the next set_size applies it with that resize;
 * without the helper, plain GTK calls are made. requested_size_ keeps the last asked size, so
 * centring uses it rather than what GTK reports.
 */
#include "shell/gtk_window_port.h"

#include <cmath>
#include <utility>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace galvorue {
namespace {

void apply_min_size(GtkWindow* window, std::pair<int, int> min) {
  GdkGeometry geometry{};
  geometry.min_width = min.first;
  geometry.min_height = min.second;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

}  // namespace

Status GtkWindowPort::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  // Deiconified as well, so a minimised window comes back into view instead of being only mapped.
  gtk_window_deiconify(window_);
  return Ok();
}

Status GtkWindowPort::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  return Ok();
}

Status GtkWindowPort::unminimize() {
  gtk_window_deiconify(window_);
  return Ok();
}

Status GtkWindowPort::set_focus() {
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  return Ok();
}

Status GtkWindowPort::set_size(double width, double height) {
  if (width < 1 || height < 1) return Err("Failed to set window size", "size must be positive");
  // Rounded to the nearest pixel, e.g. 799.6 gives 800; anything under 1 was refused above.
  int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  requested_size_ = std::pair{w, h};
  // Taking the held minimum clears it, so it is applied once, together with this resize.
  auto min_size = std::exchange(pending_min_size_, std::nullopt);
  if (resize_) {
    resize_->resize(w, h, min_size);
    return Ok();
  }
  if (min_size) apply_min_size(window_, *min_size);
  gtk_window_resize(window_, w, h);
  return Ok();
}

Status GtkWindowPort::set_min_size(std::optional<std::pair<double, double>> size) {
  // Each new call drops a minimum still held back.
  pending_min_size_.reset();
  if (!size) {
    // No size clears every geometry hint on the window.
    gtk_window_set_geometry_hints(window_, nullptr, nullptr, GdkWindowHints(0));
    return Ok();
  }
  const std::pair min{static_cast<int>(std::lround(size->first)),
                      static_cast<int>(std::lround(size->second))};
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // E.g. a shown 600x400 window given a minimum of 800x500 keeps it pending until set_size resizes
  // through the helper; unmapped, or without a helper, it applies now.
  if (resize_ && gtk_widget_get_mapped(GTK_WIDGET(window_)) && (width < min.first || height < min.second)) {
    pending_min_size_ = min;
    return Ok();
  }
  apply_min_size(window_, min);
  return Ok();
}

Status GtkWindowPort::set_resizable(bool resizable) {
  gtk_window_set_resizable(window_, resizable);
  return Ok();
}

Status GtkWindowPort::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return Err("Failed to centre window", "not possible on Wayland");
#endif
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return Err("Failed to centre window", "no monitor");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  if (requested_size_) {
    std::tie(width, height) = *requested_size_;
  } else {
    gtk_window_get_size(window_, &width, &height);
  }
  // E.g. a work area at x 0 and 1920 wide with an 800-wide window gives x = 560; a window wider
  // than the area gets a negative offset.
  const int x = area.x + (area.width - width) / 2, y = area.y + (area.height - height) / 2;
  if (resize_) {
    resize_->move(x, y);
  } else {
    gtk_window_move(window_, x, y);
  }
  return Ok();
}

bool GtkWindowPort::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

}  // namespace galvorue
