// The asset table, icon and configuration that this build embedded.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/desktop_shell.h"
#include "shell/embedded.h"

namespace galvorue {
namespace {

// Returns the first key with both the prefix and the suffix, or an empty string when none matches,
// which callers turn into a failed assertion.
std::string find_key(std::string_view prefix, std::string_view suffix) {
  for (auto key : embedded_assets().keys())
    if (key.starts_with(prefix) && key.ends_with(suffix)) return std::string(key);
  return {};
}

TEST(EmbeddedAssets, HoldsThePageScriptStyleSheetAndLogo) {
  const auto keys = embedded_assets().keys();
  // Exactly four entries: the page, script, style sheet and logo.
  EXPECT_EQ(keys.size(), 4u);
  auto page = embedded_assets().get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page->find("<html lang=\"en-US\">"), std::string::npos);
  EXPECT_NE(page->find("<body class=\"bg-bg text-slate-900\">"), std::string::npos);
  // Asset names carry a varying part between the prefix and the suffix, so they are found by
  // pattern rather than by exact name.
  const std::string script = find_key("/assets/index-", ".js"), style = find_key("/assets/index-", ".css"),
                    logo = find_key("/assets/Faviocon_Galvorue-", ".png");
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(logo.empty());
  // The page refers to each asset as "." followed by its key; a key /assets/index-x.js must appear
  // as src="./assets/index-x.js".
  EXPECT_NE(page->find("src=\"." + script + "\""), std::string::npos);
  EXPECT_NE(page->find("href=\"." + style + "\""), std::string::npos);
  EXPECT_EQ(page->find("Faviocon"), std::string::npos);  // only the script names the logo
  // Lookups are case-sensitive.
  EXPECT_EQ(embedded_assets().get("/Index.html"), std::nullopt);
}

TEST(EmbeddedAssets, ScriptHashIsTheBundlesSha256) {
  const std::string script_key = find_key("/assets/index-", ".js");
  auto script = embedded_assets().get(script_key);
  ASSERT_TRUE(script);
  // script_hash must be the quoted sha256 source form used by Content Security Policy: 'sha256-'
  // plus the base64 of the script's digest.
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script->data()), script->size());
  guint8 digest[32];
  gsize length = sizeof(digest);
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* b64 = g_base64_encode(digest, length);
  EXPECT_EQ(embedded_assets().script_hash(), "'sha256-" + std::string(b64) + "'");
  g_free(b64);
}

TEST(EmbeddedAssets, WindowIconIsThe32PixelProgramIcon) {
  Rgba32Icon icon = embedded_window_icon();
  // 32 by 32 pixels at 4 bytes each gives 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  GdkPixbuf* png = gdk_pixbuf_new_from_file(GALVORUE_SOURCE_DIR "/icons/32x32.png", nullptr);
  ASSERT_NE(png, nullptr);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const guchar* pixels = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  // Rows are compared one at a time because the file's rowstride may include padding; each icon
  // row is 32 × 4 = 128 bytes.
  for (int y = 0; y < 32; ++y)
    ASSERT_TRUE(
        std::equal(icon.rgba.begin() + y * 128, icon.rgba.begin() + (y + 1) * 128, pixels + y * stride))
        << y;
  g_object_unref(png);
}

TEST(EmbeddedAssets, BridgeScriptAndConfigurationAreEmbedded) {
  EXPECT_NE(embedded_bridge_script().find("galvorueIpc"), std::string_view::npos);
  AppConfig config = build_embedded_context();
  EXPECT_EQ(config.version, "0.1.1");
  // Counts the embedded ACL's allowed entries, so adding or removing a permission changes this
  // number.
  EXPECT_EQ(config.acl.allowed().size(), 91u);
  ASSERT_TRUE(config.default_window_icon);
}

}  // namespace
}  // namespace galvorue
