/*
 * Typed getters over a command's argument object, each giving either the value or an error text
 * that names the key and the command. All of them go through find, which treats null as absent.
 * The optional getters therefore answer an empty optional for both cases, and the required getters
 * report the key as missing. Error texts describe the offending value with describe_json_value.
 */
#include "foundation/args.h"

#include <cmath>

namespace galvorue {

// Returns the unexpected value itself, so each getter can return it directly whatever its Result
// type.
std::unexpected<std::string> Args::arg_error(std::string_view key, std::string_view cause) const {
  return Err("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(cause));
}

const Json* Args::find(std::string_view key) const {
  auto it = object_.find(std::string(key));
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

// Only reports presence: its error reads "absent" and names neither the key nor the command,
// unlike the typed getters.
Result<const Json*> Args::member(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return Err("absent");
  return v;
}

Result<std::string> Args::str(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return arg_error(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v->is_string())
    return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected a string");
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_str(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string())
    return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return arg_error(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v->is_boolean())
    return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected a boolean");
  return v->get<bool>();
}

// Any JSON number is accepted, integers included; it is read as a double, then narrowed to float.
Result<float> Args::f32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return arg_error(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v->is_number()) return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected f32");
  return static_cast<float>(v->get<double>());
}

Result<std::optional<double>> Args::opt_f64(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::optional<double>();
  if (!v->is_number()) return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected f64");
  return std::optional<double>(v->get<double>());
}

// A non-negative integer up to UINT32_MAX is the only success. E.g. 5 gives 5; -1 and 4294967296
// are both "invalid value"; 1.5, 5.0 and "5" are "invalid type".
Result<std::optional<uint32_t>> Args::opt_u32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::optional<uint32_t>();
  if (v->is_number_unsigned() && v->get<uint64_t>() <= UINT32_MAX)
    return std::optional<uint32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
  if (v->is_number_integer() && !v->is_number_unsigned())
    return arg_error(key, "invalid value: " + describe_json_value(*v) + ", expected u32");
  if (v->is_number_unsigned())
    return arg_error(key, "invalid value: " + describe_json_value(*v) + ", expected u32");
  return arg_error(key, "invalid type: " + describe_json_value(*v) + ", expected u32");
}

}  // namespace galvorue
