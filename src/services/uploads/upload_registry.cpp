/*
 * Keeps one process-wide set of canonical recording paths under a mutex. try_begin_upload inserts
 * a key and hands out a ticket only when the key was absent, and the ticket's destructor erases
 * it. Two paths to one file therefore share one slot.
 */
#include "services/uploads/upload_registry.h"

#include <mutex>
#include <set>

#include "services/library/recording_identity.h"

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

}  // namespace

UploadTicket::~UploadTicket() {
  std::lock_guard<std::mutex> lk(registry().mutex);
  registry().in_flight.erase(key_);
}

std::unique_ptr<UploadTicket> try_begin_upload(const std::filesystem::path& recording) {
  std::string key = canonical_recording_path(recording).string();
  std::lock_guard<std::mutex> lk(registry().mutex);
  if (!registry().in_flight.insert(key).second) return nullptr;
  return std::make_unique<UploadTicket>(std::move(key));
}

}  // namespace galvorue
