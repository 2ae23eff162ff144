#include "desktop/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace galvorue {
namespace {

std::vector<uint8_t> brotli(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A big page, so its stream spans several decoder output buffers.
std::string big_page() {
  std::string text = "<!DOCTYPE html>";
  for (int i = 0; i < 5000; ++i) text += "<p>line " + std::to_string(i * 7919 % 10007) + "</p>\n";
  return text;
}

class AssetTableTest : public ::testing::Test {
 protected:
  std::string page = big_page();
  std::vector<uint8_t> page_stream = brotli(page);
  std::vector<uint8_t> script_stream = brotli("console.log(1)");
  std::vector<uint8_t> cut_stream{page_stream.begin(), page_stream.begin() + page_stream.size() / 2};
  std::vector<uint8_t> trailing_stream = [&] {
    auto s = script_stream;
    s.push_back(0x00);
    return s;
  }();
  std::vector<uint8_t> garbage{'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i'};
  std::vector<AssetEntry> entries{
      {"/index.html", page_stream.data(), page_stream.size()},
      {"/assets/index-AbC12345.js", script_stream.data(), script_stream.size()},
      {"/assets/cut.css", cut_stream.data(), cut_stream.size()},
      {"/assets/trailing.js", trailing_stream.data(), trailing_stream.size()},
      {"/assets/garbage.png", garbage.data(), garbage.size()},
  };
  AssetTable table{entries, "'sha256-abc='"};
};

TEST_F(AssetTableTest, GetsWholeFilesByExactKeyEveryTime) {
  EXPECT_EQ(table.get("/index.html"), page);
  EXPECT_EQ(table.get("/index.html"), page);  // decompressed anew, same bytes
  EXPECT_EQ(table.get("/assets/index-AbC12345.js"), "console.log(1)");
}

TEST_F(AssetTableTest, KeysMatchExactlyAndCaseSensitively) {
  for (const char* key : {"/INDEX.html", "/Index.html", "index.html", "/index.html/", "/index.htm",
                          "/assets/index-abc12345.js", ""})
    EXPECT_EQ(table.get(key), std::nullopt) << key;
}

TEST_F(AssetTableTest, DamagedStreamsYieldNothing) {
  EXPECT_EQ(table.get("/assets/cut.css"), std::nullopt);
  EXPECT_EQ(table.get("/assets/trailing.js"), std::nullopt);
  EXPECT_EQ(table.get("/assets/garbage.png"), std::nullopt);
  EXPECT_EQ(brotli_decompress_exact({}), std::nullopt);
}

TEST_F(AssetTableTest, ListsEntriesAndTheScriptHash) {
  EXPECT_EQ(table.keys().size(), 5u);
  EXPECT_EQ(table.keys().front(), "/index.html");
  EXPECT_EQ(table.content_security_policy(),
            "default-src 'none'; script-src 'self' 'sha256-abc='; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");
  EXPECT_NE(AssetTable({}, "").content_security_policy().find("; script-src 'self'; "), std::string::npos);
}

TEST(AssetContentType, ByExtension) {
  EXPECT_EQ(asset_content_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(asset_content_type("/assets/index-x.css"), "text/css");
  EXPECT_EQ(asset_content_type("/assets/logo-x.png"), "image/png");
}

}  // namespace
}  // namespace galvorue
