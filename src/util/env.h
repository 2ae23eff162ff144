// The process environment behind a seam, so tests set variables without touching the process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace galvorue {

class Env {
 public:
  virtual ~Env() = default;
  // The raw value (bytes as set), or nullopt when the variable is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

class ProcessEnv final : public Env {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  // Moves the variable out of the process environment into this object: get() still
  // answers it, but threads and child processes started afterwards never see it. Call
  // before any thread starts (the environment is not thread-safe).
  void take(std::string_view name);

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> taken_;
};

class MapEnv final : public Env {
 public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> init) : vars_(init) {}
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace galvorue
