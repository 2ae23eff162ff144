#include "services/uploads/upload_registry.h"

#include <mutex>
#include <set>

namespace galvorue {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string> in_flight;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string key_of(const std::filesystem::path& recording) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(recording, ec);
  return (ec ? std::filesystem::absolute(recording, ec) : canonical).lexically_normal().string();
}

}  // namespace

UploadTicket::~UploadTicket() {
  std::lock_guard<std::mutex> lk(registry().mutex);
  registry().in_flight.erase(key_);
}

std::unique_ptr<UploadTicket> try_begin_upload(const std::filesystem::path& recording) {
  std::string key = key_of(recording);
  std::lock_guard<std::mutex> lk(registry().mutex);
  if (!registry().in_flight.insert(key).second) return nullptr;
  return std::make_unique<UploadTicket>(std::move(key));
}

}  // namespace galvorue
