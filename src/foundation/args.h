// Reading a command's arguments by their front-end keys, each with its JSON kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

class Args {
 public:
  Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

  const std::string& command() const { return command_; }

  Result<std::string> str(std::string_view key) const;
  Result<std::optional<std::string>> opt_str(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Any JSON number, to the nearest 32-bit float.
  Result<float> f32(std::string_view key) const;
  Result<std::optional<double>> opt_f64(std::string_view key) const;
  // An integer literal from 0 to 4294967295, null or absent.
  Result<std::optional<uint32_t>> opt_u32(std::string_view key) const;

  // A payload record read by its own rules; its failures are argument errors too.
  template <class T>
  Result<T> record(std::string_view key, const std::function<Result<T>(const Json&)>& read) const {
    auto value = member(key);
    if (!value) return arg_error(key, "missing required key " + std::string(key));
    if (!(*value)->is_object())
      return arg_error(key, "invalid type: " + describe_json_value(**value) + ", expected a map");
    auto parsed = read(**value);
    if (!parsed) return arg_error(key, parsed.error());
    return parsed;
  }

  // "invalid args `key` for command `name`: cause"
  std::unexpected<std::string> arg_error(std::string_view key, std::string_view cause) const;

 private:
  Result<const Json*> member(std::string_view key) const;
  const Json* find(std::string_view key) const;

  std::string command_;
  Json object_;
};

}  // namespace galvorue
