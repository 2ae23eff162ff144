// Window main as the window commands see it.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

#include "foundation/app_handle.h"
#include "shell/page_resize.h"

namespace galvorue {

class GtkWindowPort final : public WindowPort {
 public:
  GtkWindowPort(GtkWindow* window, std::string label) : window_(window), label_(std::move(label)) {}

  // Sizes and moves from then on go through `resize`, so that the window takes a new size
  // only with a frame of the page at it.
  void resize_through(PageResize* resize) { resize_ = resize; }

  std::string label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_size(double width, double height) override;
  // A minimum the shown window does not meet yet waits for the next set_size, and comes
  // with that size: applied alone it would first grow the window to the minimum.
  Status set_min_size(std::optional<std::pair<double, double>> size) override;
  Status set_resizable(bool resizable) override;
  // Centres on the monitor's work area with the size last asked for (the window
  // manager may not have applied it yet, or the page not drawn at it). Not possible on
  // Wayland.
  Status center() override;
  bool is_visible() const override;

 private:
  GtkWindow* window_;
  std::string label_;
  std::optional<std::pair<int, int>> requested_size_;
  std::optional<std::pair<int, int>> pending_min_size_;
  PageResize* resize_ = nullptr;
};

}  // namespace galvorue
