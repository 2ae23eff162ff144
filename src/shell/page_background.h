// What the window shows where the page has not painted yet: the page's own background in
// the colour scheme the page is in, not WebKit's white nor the toolkit's grey.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace galvorue {

// Whether WebKit hands the view's page the dark scheme (prefers-color-scheme: dark), read
// as WebKit reads it: the GTK settings' prefer-dark flag; else GTK_THEME, when set, naming a
// dark theme or variant; else the GTK theme's name naming a dark theme.
bool page_prefers_dark(GtkWidget* view);

// The page's background in that scheme: the colour of its first screen (the loading and
// sign-in screens, the widget).
GdkRGBA page_background(bool dark);

// Gives the window and the view the page's background for the desktop's scheme before the
// page's first frame, and again whenever the desktop's scheme changes.
void paint_page_background(GtkWindow* window, WebKitWebView* view);

}  // namespace galvorue
