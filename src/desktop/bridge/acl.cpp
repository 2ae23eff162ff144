/*
 * Builds and applies the bridge's access control list. Acl::resolve reads the capability's window
 * patterns, local flag and permission names, and merges each named permission set into the allowed
 * command names and the URL allow and deny patterns; any malformed part fails the whole resolve.
 * check_command then requires the command to be allowed, a local caller when the capability
 * demands one, and a window label matching a pattern. check_open_url applies the deny patterns
 * before the allow patterns. Patterns are glib simple globs using * and ?.
 */
#include "desktop/bridge/acl.h"

#include <glib.h>

namespace galvorue {
namespace {

Result<std::vector<std::string>> string_list(const Json& value, std::string_view what) {
  if (!value.is_array()) return Err("Invalid capability", std::string(what) + " is not a list");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string())
      return Err("Invalid capability", std::string(what) + " holds a value that is not text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An absent key means no patterns; a present one must be a list of objects, each with a url that
// is text.
Result<std::vector<std::string>> url_patterns(const Json& scope, const char* key) {
  std::vector<std::string> out;
  if (!scope.contains(key)) return out;
  if (!scope[key].is_array())
    return Err("Invalid permission set", std::string("scope ") + key + " is not a list");
  for (const auto& entry : scope[key]) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
      return Err("Invalid permission set", "a URL scope entry lacks its url");
    out.push_back(entry["url"].get<std::string>());
  }
  return out;
}

Status add_permission_set(const Json& set, std::string_view name, std::set<std::string, std::less<>>& allowed,
                          std::vector<std::string>& url_allow, std::vector<std::string>& url_deny) {
  if (!set.is_object() || !set.contains("module") || !set["module"].is_string() || !set.contains("allow"))
    return Err("Invalid permission set", std::string(name));
  auto commands = string_list(set["allow"], name);
  if (!commands) return std::unexpected(commands.error());
  const std::string module = set["module"].get<std::string>();
  // Full names take the form plugin:<module>|<command>; for example, module "shell" allowing
  // "open" gives "plugin:shell|open", the form check_command looks up.
  for (const auto& command : *commands) allowed.insert("plugin:" + module + "|" + command);
  if (set.contains("scope")) {
    auto allow = url_patterns(set["scope"], "allow");
    if (!allow) return std::unexpected(allow.error());
    auto deny = url_patterns(set["scope"], "deny");
    if (!deny) return std::unexpected(deny.error());
    // Patterns from every set accumulate in the shared lists, so the same pattern may appear more
    // than once.
    url_allow.insert(url_allow.end(), allow->begin(), allow->end());
    url_deny.insert(url_deny.end(), deny->begin(), deny->end());
  }
  return Ok();
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Copies both views into strings because g_pattern_match_simple needs null-terminated text.
  return g_pattern_match_simple(std::string(pattern).c_str(), std::string(text).c_str());
}

std::string acl_refusal_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

Result<Acl> Acl::resolve(const Json& capability, const Json& permission_sets) {
  if (!capability.is_object() || !permission_sets.is_object())
    return Err("Invalid capability", "not an object");
  Acl acl;
  // A capability with no windows key gets an empty pattern list, and check_command then refuses
  // every caller.
  auto windows = string_list(capability.value("windows", Json::array()), "windows");
  if (!windows) return std::unexpected(windows.error());
  for (const auto& pattern : *windows) {
    // A label pattern is a plain glob; an empty one could never match a window.
    if (pattern.empty()) return Err("Invalid capability", "empty window pattern");
  }
  acl.window_patterns_ = *windows;
  // local defaults to true: without the key, only callers from a local origin pass.
  acl.local_only_ = capability.value("local", true);
  auto names = string_list(capability.value("permissions", Json::array()), "permissions");
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    auto it = permission_sets.find(name);
    // An unknown permission name fails the whole resolve rather than being skipped.
    if (it == permission_sets.end()) return Err("Invalid capability", "unknown permission " + name);
    auto added = add_permission_set(*it, name, acl.allowed_, acl.url_allow_, acl.url_deny_);
    if (!added) return std::unexpected(added.error());
  }
  return acl;
}

Status Acl::check_command(std::string_view full_name, const CallerInfo& caller) const {
  // Every refusal gives the same text, so the caller cannot tell which of the three checks failed.
  if (!allowed_.contains(full_name)) return Err(acl_refusal_text(full_name));
  if (local_only_ && !caller.local_origin) return Err(acl_refusal_text(full_name));
  for (const auto& pattern : window_patterns_) {
    if (glob_matches(pattern, caller.window_label)) return Ok();
  }
  return Err(acl_refusal_text(full_name));
}

Status Acl::check_open_url(std::string_view url) const {
  auto refused = [&] { return Err("Not allowed to open url " + std::string(url)); };
  for (const auto& pattern : url_deny_) {
    // A URL matching any deny pattern is refused even when an allow pattern also matches.
    if (glob_matches(pattern, url)) return refused();
  }
  for (const auto& pattern : url_allow_) {
    if (glob_matches(pattern, url)) return Ok();
  }
  // A URL matching no allow pattern is refused, so an ACL with no URL scope opens nothing.
  return refused();
}

}  // namespace galvorue
