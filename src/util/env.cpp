/*
 * ProcessEnv answers first from variables moved out by take() and otherwise reads the live
 * environment. MapEnv answers only from its own map.
 */
#include "util/env.h"

#include <cstdlib>

namespace galvorue {

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  if (auto it = taken_.find(name); it != taken_.end()) return it->second;
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void ProcessEnv::take(std::string_view name) {
  const std::string key(name);
  // get() runs before unsetenv, so the value or its absence is recorded. A second take of the same
  // name finds the stored entry.
  taken_[key] = get(name);
  ::unsetenv(key.c_str());
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace galvorue
