/*
 * Turns a LaunchRequest into one compact JSON line and back. Decoding accepts only an object whose
 * args is a non-empty list of strings and whose cwd is a string, and returns a short error text
 * for anything else.
 */
#include "foundation/single_instance.h"
#include "util/json.h"
#include "util/text.h"

namespace galvorue {

std::string encode_launch_request(const LaunchRequest& request) {
  Json args = Json::array();
  // Each argument is made valid UTF-8 first, so the decoded text can differ from the bytes that
  // were sent.
  for (const auto& arg : request.args) args.push_back(lossy_utf8(arg));
  return to_compact(Json{{"args", std::move(args)}, {"cwd", lossy_utf8(request.cwd)}}) + "\n";
}

Result<LaunchRequest> decode_launch_request(std::string_view line) {
  auto json = parse_strict(line);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return Err("not an object");
  auto args = json->find("args");
  auto cwd = json->find("cwd");
  if (args == json->end() || !args->is_array()) return Err("args is not a list");
  if (cwd == json->end() || !cwd->is_string()) return Err("cwd is not a text");
  LaunchRequest request;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return Err("an argument is not a text");
    request.args.push_back(arg.get<std::string>());
  }
  if (request.args.empty()) return Err("the program path is missing");
  request.cwd = cwd->get<std::string>();
  return request;
}

}  // namespace galvorue
