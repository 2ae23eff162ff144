/*
 * Turns an RGBA icon into PNG bytes in memory. The pixels are wrapped, not copied, in a GdkPixbuf,
 * which is saved to a buffer that comes back as a string.
 */
#include "shell/png_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace galvorue {

Result<std::string> encode_png(const Rgba32Icon& icon) {
  // Example: a 16x16 icon needs exactly 1024 bytes. Any other length, or a zero side, is refused
  // before GDK sees it.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t(icon.width) * icon.height * 4)
    return Err("the window icon is not RGBA");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                               int(icon.height), int(icon.width) * 4, nullptr, nullptr);
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return Err(message);
  }
  std::string png(bytes, size);
  g_free(bytes);
  return png;
}

}  // namespace galvorue
