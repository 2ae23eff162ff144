/*
 * Joins the web application's URL and an optional path with a single slash and hands the result to
 * the default browser.
 */
#include "desktop/web_pages.h"

#include "util/text.h"

namespace galvorue {

// E.g. web_url "w//" with path "//p?q=1" gives "w/p?q=1"; with an empty or blank path it gives
// "w".
std::string build_web_url(std::string_view web_url, const std::optional<std::string>& path) {
  std::string url(strip_trailing(web_url, '/'));
  if (path && !is_blank(*path)) {
    url += "/";
    url += strip_leading(*path, '/');
  }
  return url;
}

Result<Json> open_web(AppHandle& app, std::string_view web_url, const std::optional<std::string>& path) {
  if (auto opened = app.open_url(build_web_url(web_url, path)); !opened)
    return Err("Failed to open URL", opened.error());
  return Json(true);
}

}  // namespace galvorue
