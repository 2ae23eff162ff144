// Which shell ("plugin:") commands the page may call, from which window and origin,
// and which URLs the page-facing opener may open. Resolved once at start from the
// capability of window main and the default permission sets it names.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct CallerInfo {
  std::string window_label;
  bool local_origin = false;  // the page comes from the embedded assets
};

class Acl {
 public:
  // The capability ({"windows", "local", "permissions"}) resolved against the default
  // sets ({"<set>": {"module", "allow", "scope"?}}). A set the tables lack, a window
  // pattern that is not a valid glob or a malformed table is an error.
  static Result<Acl> resolve(const Json& capability, const Json& permission_sets);

  // Ok when "plugin:{module}|{command}" is granted to this caller; else the refusal
  // "Command {name} not allowed by ACL".
  Status check_command(std::string_view full_name, const CallerInfo& caller) const;
  // Ok when the whole URL matches an allow pattern and no deny pattern; else
  // "Not allowed to open url {url}".
  Status check_open_url(std::string_view url) const;

  const std::set<std::string, std::less<>>& allowed() const { return allowed_; }
  const std::vector<std::string>& url_allow() const { return url_allow_; }

 private:
  std::set<std::string, std::less<>> allowed_;
  std::vector<std::string> window_patterns_;
  bool local_only_ = true;
  std::vector<std::string> url_allow_;
  std::vector<std::string> url_deny_;
};

std::string acl_refusal_text(std::string_view full_name);

// g_pattern_match_simple: "*" matches any run of characters, "/" included; "?" one.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace galvorue
