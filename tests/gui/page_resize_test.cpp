// Telling whether a view holds a frame of the size it is being laid out at.
#include "shell/page_resize.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <utility>

namespace galvorue::testing {
namespace {

// A view that draws its last frame as WebKit does: at the frame's own size from the
// top-left corner, whatever size the view has.
struct FrameOfSize {
  int width, height;
};

gboolean draw_frame(GtkWidget*, cairo_t* cr, gpointer data) {
  const auto* frame = static_cast<const FrameOfSize*>(data);
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.96);
  cairo_rectangle(cr, 0, 0, frame->width, frame->height);
  cairo_fill(cr);
  return TRUE;
}

struct Case {
  std::pair<int, int> frame;
  bool holds;
};

TEST(ViewHoldsFrameOf, OnlyAFrameOfExactlyTheSize) {
  const std::pair size{560, 640};
  const Case cases[] = {
      {{560, 640}, true},  {{520, 260}, false},  // the last frame of a smaller window: short of the edges
      {{520, 640}, false}, {{560, 600}, false},   {{600, 640}, false},  // of a larger one: past the edges
      {{560, 700}, false}, {{1200, 1000}, false},
  };
  for (const Case& c : cases) {
    FrameOfSize frame{c.frame.first, c.frame.second};
    GtkWidget* view = gtk_drawing_area_new();
    g_object_ref_sink(view);
    g_signal_connect(view, "draw", G_CALLBACK(draw_frame), &frame);
    EXPECT_EQ(view_holds_frame_of(view, size.first, size.second), c.holds)
        << "a " << frame.width << "x" << frame.height << " frame";
    g_object_unref(view);
  }
}

}  // namespace
}  // namespace galvorue::testing
