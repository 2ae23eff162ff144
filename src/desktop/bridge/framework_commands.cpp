/*
 * Answers the shell's own page-facing commands by looking up the part after "plugin:" in a fixed
 * table of routes. Each route is a plain function given the context, the argument reader and the
 * raw argument object. The router checks the grant before it calls call_framework_command, so the
 * bodies only validate their arguments; the opener adds its URL scope on top. The event bodies
 * reach the shared EventRegistry and AppHandle through the context's pointers, which must be set
 * before any call.
 */
#include "desktop/bridge/framework_commands.h"

#include <glib.h>

#include "desktop/bridge/protocol.h"
#include "foundation/args.h"

namespace galvorue {
namespace {

// Unlike Args::find, a key holding null counts as present here, so {"handler": null} fails with
// the type error rather than the missing-key one.
Result<int64_t> integer_arg(const Args& args, const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end())
    return args.arg_error(key, "command " + args.command() + " missing required key " + std::string(key));
  if (!it->is_number_integer())
    return args.arg_error(key, "invalid type: " + describe_json_value(*it) + ", expected an integer");
  return it->get<int64_t>();
}

// The name is validated before registering, so a name with a character outside the allowed set
// never reaches the registry; the answer is the handler id the page sent, e.g. 7 for
// {"event":"x","handler":7}.
Result<Json> listen(const FrameworkContext& ctx, const Args& args, const Json& object) {
  const std::string event = TRY(args.str("event"));
  TRY(validate_event_name(event));
  const int64_t id = TRY(integer_arg(args, object, "handler"));
  ctx.events->listen(event, id);
  return Json(id);
}

// Unregisters by the id sent as "eventId"; an unknown event or id leaves the registry as it was
// and still answers null.
Result<Json> unlisten(const FrameworkContext& ctx, const Args& args, const Json& object) {
  const std::string event = TRY(args.str("event"));
  const int64_t id = TRY(integer_arg(args, object, "eventId"));
  ctx.events->unlisten(event, id);
  return Json(nullptr);
}

// Serves both emit and emit_to: only "event" and "payload" are read, and the payload, null when
// absent, goes to the page through the app handle.
Result<Json> emit(const FrameworkContext& ctx, const Args& args, const Json& object) {
  const std::string event = TRY(args.str("event"));
  TRY(validate_event_name(event));
  ctx.app->emit(event, object.value("payload", Json(nullptr)));
  return Json(nullptr);
}

// Three gates in order: the text must parse as a URI, the whole URL must pass the capability's
// allow and deny patterns, and only then does it go to the default browser; both refusals read the
// same.
Result<Json> open_url(const FrameworkContext& ctx, const Args& args, const Json&) {
  const std::string url = TRY(args.str("url"));
  // A text that is not a URL at all is outside every scope.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return Err("Not allowed to open url " + url);
  TRY(ctx.config->acl.check_open_url(url));
  TRY(ctx.app->open_url(url));
  return Json(nullptr);
}

// Answers the current deep link, or null when none is stored.
Result<Json> current_deep_link(const FrameworkContext& ctx, const Args&, const Json&) {
  auto current = ctx.current_deep_links.read_or(std::nullopt);
  return current ? Json(*current) : Json(nullptr);
}

using FrameworkBody = Result<Json> (*)(const FrameworkContext&, const Args&, const Json&);

struct FrameworkRoute {
  std::string_view command;  // "{module}|{command}"
  FrameworkBody body;
};

// Looked up by exact string after the prefix is cut, in table order; a granted command that is not
// listed answers "not implemented". The last four answer constants from the configuration.
constexpr FrameworkRoute kRoutes[] = {
    {"event|listen", listen},
    {"event|unlisten", unlisten},
    {"event|emit", emit},
    {"event|emit_to", emit},
    {"deep-link|get_current", current_deep_link},
    {"opener|open_url", open_url},
    {"window|title",
     [](const FrameworkContext& ctx, const Args&, const Json&) -> Result<Json> {
       return Json(ctx.config->main_window.title);
     }},
    {"app|name",
     [](const FrameworkContext& ctx, const Args&, const Json&) -> Result<Json> {
       return Json(ctx.config->product_name);
     }},
    {"app|version",
     [](const FrameworkContext& ctx, const Args&, const Json&) -> Result<Json> {
       return Json(ctx.config->version);
     }},
    {"app|identifier",
     [](const FrameworkContext& ctx, const Args&, const Json&) -> Result<Json> {
       return Json(ctx.config->identifier);
     }},
};

}  // namespace

// Prefixes each route with "plugin:", so "event|listen" becomes "plugin:event|listen", the form
// the grants and the router use.
std::vector<std::string> framework_command_names() {
  std::vector<std::string> names;
  for (const auto& route : kRoutes) names.push_back(std::string(kPluginPrefix) + std::string(route.command));
  return names;
}

// Expects full_name to start with "plugin:", as the router ensures; the prefix is cut by its
// length alone, so "plugin:app|name" is looked up as "app|name".
Result<Json> call_framework_command(const FrameworkContext& ctx, std::string_view full_name,
                                    const Json& args_object) {
  const std::string name(full_name);
  Args args(name, args_object);
  const std::string_view command = full_name.substr(kPluginPrefix.size());
  for (const auto& route : kRoutes)
    if (route.command == command) return route.body(ctx, args, args_object);
  return Err("Command " + name + " is not implemented by this shell");
}

}  // namespace galvorue
