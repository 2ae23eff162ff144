// Doubles of the desktop ports the start-up drives: the tray, the scheme registrar and
// the single-instance channel. Each records what it was asked and can be told to fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/scheme_registrar.h"
#include "foundation/single_instance.h"
#include "foundation/tray_port.h"

namespace galvorue::testing {

class FakeTray final : public TrayPort {
 public:
  Status show(TraySpec s) override {
    if (error) return Err(*error);
    spec = std::move(s);
    return Ok();
  }
  void click(std::string_view id) { spec->on_item(id); }

  std::optional<std::string> error;
  std::optional<TraySpec> spec;
};

class FakeSchemeRegistrar final : public SchemeRegistrar {
 public:
  Status register_scheme(const std::string& scheme) override {
    registered.push_back(scheme);
    if (error) return Err(*error);
    return Ok();
  }
  std::optional<std::string> error;
  std::vector<std::string> registered;
};

class FakeSingleInstance final : public SingleInstance {
 public:
  Result<InstanceRole> claim_or_forward(const LaunchRequest& own) override {
    claimed.push_back(own);
    return role;
  }
  void serve(std::function<void(LaunchRequest)> on) override { on_launch = std::move(on); }

  Result<InstanceRole> role = InstanceRole::kPrimary;
  std::vector<LaunchRequest> claimed;
  std::function<void(LaunchRequest)> on_launch;
};

}  // namespace galvorue::testing
