#include "services/backend_api/upload_request.h"

#include <gtest/gtest.h>

#include <cmath>

namespace galvorue {
namespace {

TEST(UploadRequest, UrlJoinsBaseWithoutTrailingSlashesAndPathWithOneLeadingSlash) {
  EXPECT_EQ(upload_url("https://h///", "api/upload"), "https://h/api/upload");
  EXPECT_EQ(upload_url("https://h///", "/api/upload"), "https://h/api/upload");
  EXPECT_EQ(upload_url("https://h///", ""), "https://h/");
  EXPECT_EQ(upload_url("https://h", "//x"), "https://h//x");
}

TEST(UploadRequest, MediaTypeByLastExtensionIgnoringCase) {
  struct Case {
    const char* name;
    const char* type;
  };
  for (const Case& c : {Case{"recording_2025-01-31_14-05-09.ogg.age", "application/octet-stream"},
                        Case{"a.OGG", "audio/ogg"}, Case{"a.opus", "audio/ogg"}, Case{"a.oga", "audio/ogg"},
                        Case{"a.wav", "audio/wav"}, Case{"a.json", "application/json"},
                        Case{"a.txt", "text/plain"}, Case{"noext", "application/octet-stream"},
                        Case{".ogg", "application/octet-stream"}, Case{"a.", "application/octet-stream"}})
    EXPECT_EQ(media_type_for(c.name), c.type) << c.name;
}

TEST(UploadRequest, DurationTextIsShortestDecimalWithoutExponent) {
  EXPECT_EQ(duration_part_text(30.0), "30");
  EXPECT_EQ(duration_part_text(12.5), "12.5");
  EXPECT_EQ(duration_part_text(0.1), "0.1");
  EXPECT_EQ(duration_part_text(1e-7), "0.0000001");
  EXPECT_EQ(duration_part_text(1e21), "1000000000000000000000");
  for (double none : {0.0, -3.0, double(NAN), -0.0})
    EXPECT_EQ(duration_part_text(none), std::nullopt) << none;
  EXPECT_EQ(duration_part_text(std::nullopt), std::nullopt);
}

TEST(UploadRequest, TextPartsAreTrimmedSkippedWhenBlankAndInFixedOrder) {
  UploadInputs in;
  in.key_id = "  kid ";
  in.model = " \t";
  in.session_id = "s1";
  in.note_type = "\u00a0progress_note\u2003";
  in.duration_minutes = 30.0;
  std::vector<TextPart> expected = {
      {"key_id", "kid"}, {"session_id", "s1"}, {"note_type", "progress_note"}, {"duration_minutes", "30"}};
  EXPECT_EQ(text_parts(in), expected);
  in.model = "SOAP";
  in.patient_folder_id = "42";
  in.duration_minutes = -1;
  expected = {{"key_id", "kid"},
              {"model", "SOAP"},
              {"session_id", "s1"},
              {"patient_folder_id", "42"},
              {"note_type", "progress_note"}};
  EXPECT_EQ(text_parts(in), expected);
}

TEST(UploadRequest, BearerTokenTrimmedBlankAbsentAndControlCharactersRefused) {
  EXPECT_EQ(*bearer_token(std::nullopt), std::nullopt);
  EXPECT_EQ(*bearer_token("   "), std::nullopt);
  EXPECT_EQ(*bearer_token("  tok "), "tok");
  EXPECT_FALSE(bearer_token("tok\r\nX-Evil: 1"));
  EXPECT_FALSE(bearer_token("a\x01z"));
}

}  // namespace
}  // namespace galvorue
