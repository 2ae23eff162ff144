#include "services/backend_api/backend_records.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

Result<ApiClientsResponse> clients(std::string_view body) { return parse_reply(body, read_clients_response); }

TEST(ClientFolderId, NumbersBecomeTextStringsStayAsTheyAre) {
  struct Case {
    const char* json_id;
    const char* text;
  } cases[] = {
      {"42", "42"},       {"-7", "-7"},
      {"\"abc\"", "abc"}, {"\" 7 \"", " 7 "},
      {"12.5", "12.5"},   {"5.0", "5.0"},
      {"5e2", "500.0"},   {"18446744073709551615", "18446744073709551615"},
      {"0", "0"},         {"-0.25", "-0.25"},
  };
  for (const auto& c : cases) {
    auto reply = clients(std::string(R"({"data":[{"id":)") + c.json_id + R"(,"name":"A"}]})");
    ASSERT_TRUE(reply) << c.json_id << ": " << reply.error();
    EXPECT_EQ(reply->data.at(0).id, c.text) << c.json_id;
  }
}

TEST(ClientFolderId, OtherKindsFailTheWholeReply) {
  for (const char* id : {"null", "true", "[1]", "{}"}) {
    auto reply = clients(std::string(R"({"data":[{"id":1,"name":"ok"},{"id":)") + id + R"(,"name":"A"}]})");
    ASSERT_FALSE(reply) << id;
    EXPECT_NE(reply.error().find("id must be string or number"), std::string::npos) << reply.error();
    EXPECT_NE(reply.error().find("struct ClientFolder"), std::string::npos) << reply.error();
  }
}

TEST(ClientsResponse, DataAbsentNullOrEmptyMeansNoFolders) {
  for (const char* body : {R"({"data":[]})", R"({"data":null})", R"({"success":true})", " {} \n"}) {
    auto reply = clients(body);
    ASSERT_TRUE(reply) << body << ": " << reply.error();
    EXPECT_TRUE(reply->data.empty()) << body;
  }
}

TEST(ClientsResponse, MalformedRepliesFailNamingTheRecord) {
  struct Case {
    const char* body;
    const char* names;
  } cases[] = {
      {R"([{"id":1,"name":"A"}])", "struct ApiClientsResponse"},
      {R"("folders")", "struct ApiClientsResponse"},
      {R"({"data":{"id":1}})", "struct ApiClientsResponse"},
      {R"({"data":[{"id":1}]})", "missing field `name`"},
      {R"({"data":[{"name":"A"}]})", "missing field `id`"},
      {R"({"data":[{"id":1,"name":"A","notes_count":-1}]})", "u64"},
      {R"({"data":[{"id":1,"name":"A","notes_count":2.5}]})", "u64"},
      {R"({"data":[{"id":1,"name":"A","name":"B"}]})", "duplicate field `name`"},
      {R"({"data":[]} x)", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : cases) {
    auto reply = clients(c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_NE(reply.error().find(c.names), std::string::npos) << c.body << " -> " << reply.error();
  }
}

TEST(ClientFolder, WrittenWithAllFiveKeysInOrder) {
  auto reply = clients(R"({"data":[{"updated_at":"u","id":7,"extra":{"x":1},"name":"Ann"},
                                    {"id":"b","name":"Bo","notes_count":3,"created_at":"c","updated_at":null}]})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(to_compact(to_json(reply->data[0])),
            R"({"id":"7","name":"Ann","notes_count":null,"created_at":null,"updated_at":"u"})");
  EXPECT_EQ(to_compact(to_json(reply->data[1])),
            R"({"id":"b","name":"Bo","notes_count":3,"created_at":"c","updated_at":null})");
}

TEST(CreateSessionResponse, RequiredKeysAnIntegerSessionAndTheFolderAsGiven) {
  auto ok = parse_reply(
      R"({"summary_type":"SOAP","return_url":"https://w/r","patient_folder_id":-2,"session_id":9,"x":1})",
      read_create_session_response);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(
      to_compact(to_json(*ok)),
      R"({"session_id":9,"patient_folder_id":-2,"patient_folder_name":null,"return_url":"https://w/r","summary_type":"SOAP"})");
  auto text_folder = parse_reply(
      R"({"summary_type":"SOAP","return_url":"https://w/r","patient_folder_id":"b-7","session_id":9})",
      read_create_session_response);
  ASSERT_TRUE(text_folder) << text_folder.error();
  EXPECT_EQ(to_json(text_folder->patient_folder_id), Json("b-7"));

  struct Case {
    const char* body;
    const char* names;
  } bad[] = {
      {R"({"session_id":9,"patient_folder_id":2,"return_url":"r"})", "missing field `summary_type`"},
      {R"({"session_id":9,"return_url":"r","summary_type":"s"})", "missing field `patient_folder_id`"},
      {R"({"session_id":9,"patient_folder_id":2.5,"return_url":"r","summary_type":"s"})", "i64"},
      {R"({"session_id":9,"patient_folder_id":2,"summary_type":"s"})", "missing field `return_url`"},
      {R"({"session_id":"9","patient_folder_id":2,"return_url":"r","summary_type":"s"})",
       "string \"9\", expected i64"},
      {R"({"session_id":9.0,"patient_folder_id":2,"return_url":"r","summary_type":"s"})", "i64"},
      {R"({"session_id":9,"patient_folder_id":2,"patient_folder_name":5,"return_url":"r","summary_type":"s"})",
       "a string"},
  };
  for (const auto& c : bad) {
    auto reply = parse_reply(c.body, read_create_session_response);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_NE(reply.error().find("struct CreateRecordingSessionResponse"), std::string::npos)
        << reply.error();
    EXPECT_NE(reply.error().find(c.names), std::string::npos) << c.body << " -> " << reply.error();
  }
}

TEST(SettingsResponse, ReadsDataAndRefusesWrongTypes) {
  auto full = parse_reply(R"({"success":true,"data":{"auto_send_to_transcription":false,"model":" BIRP "}})",
                          read_settings_response);
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(full->data);
  EXPECT_EQ(full->data->model, " BIRP ");
  EXPECT_EQ(full->data->auto_send_to_transcription, false);

  auto none = parse_reply(R"({"data":null})", read_settings_response);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->data);

  for (const char* body : {R"({"data":{"model":1}})", R"({"data":{"auto_send_to_transcription":"yes"}})",
                           R"({"success":"true"})", R"({"data":[]})", "[]"}) {
    auto reply = parse_reply(body, read_settings_response);
    ASSERT_FALSE(reply) << body;
    EXPECT_NE(reply.error().find("struct ApiSettings"), std::string::npos) << reply.error();
  }
}

TEST(CreateSessionPayload, ClientIdIsAnIntegerOrTheTextTheBackendGave) {
  struct Case {
    const char* payload;
    std::optional<FolderId> client_id;
  } cases[] = {
      {R"({"client_id":-3,"note_type":"Intake"})", int64_t{-3}},
      {R"({"client_id":"b-7"})", std::string("b-7")},
      {R"({"client_id":" 12 "})", std::string("12")},
      {R"({"client_id":"  "})", std::nullopt},
      {R"({"client_id":null})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_create_session_payload(Json::parse(c.payload));
    ASSERT_TRUE(read) << c.payload << " -> " << read.error();
    EXPECT_EQ(read->client_id, c.client_id) << c.payload;
  }
  for (const char* bad : {R"({"client_id":1.5})", R"({"client_id":true})", R"({"client_id":["b"]})",
                          R"({"client_id":18446744073709551615})", R"({"note_type":3})"})
    EXPECT_FALSE(read_create_session_payload(Json::parse(bad))) << bad;
}

}  // namespace
}  // namespace galvorue
