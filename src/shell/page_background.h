// What the window shows where the page has not painted yet: the page's own background in
// the colour scheme the page is in, not WebKit's white nor the toolkit's grey.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace galvorue {

// Gives the window and the view the page's background for the desktop's scheme before the
// page's first frame, and again whenever the desktop's scheme changes.
void paint_page_background(GtkWindow* window, WebKitWebView* view);

}  // namespace galvorue
