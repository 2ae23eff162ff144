#include "services/recordings_index/recordings_commands.h"

#include "app/app_state.h"
#include "app/scope.h"
#include "services/recordings_index/recordings_listing.h"
#include "util/text.h"

namespace galvorue {

// The folder is neither created nor checked; a name that is not UTF-8 is shown replaced.
Result<Json> get_recordings_dir_command(const Args&, CommandContext& ctx) {
  return Json(lossy_utf8(current_recordings_dir(*ctx.state).string()));
}

Result<Json> list_recordings_command(const Args&, CommandContext& ctx) {
  auto rows = list_recordings(current_recordings_dir(*ctx.state));
  if (!rows) return std::unexpected(rows.error());
  Json array = Json::array();
  for (const auto& row : *rows) array.push_back(to_json(row));
  return array;
}

}  // namespace galvorue
