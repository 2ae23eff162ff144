#include "shell/page_view.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "desktop/bridge/protocol.h"
#include "shell/automation.h"
#include "shell/embedded.h"
#include "shell/main_thread.h"
#include "util/panic.h"

namespace galvorue {
namespace {

constexpr const char* kChannel = "galvorueIpc";

std::string request_host(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return host;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  run_guarded_main([&] {
    const auto* assets = static_cast<const AssetTable*>(data);
    const std::string key = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> body;
    if (request_host(request) == "localhost") body = assets->get(key);
    if (!body) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No asset %s", key.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gsize length = body->size();
    GBytes* bytes = g_bytes_new(body->data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, std::string(asset_content_type(key)).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                assets->content_security_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  });
}

// Replies are posted, never returned inline, so an event emitted by a command before
// its reply reaches the page first.
void answer_later(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
  MainThread::post([reply, context, envelope = std::move(envelope)] {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

struct PageView {
  const PageViewSetup* setup;
  WebKitWebView* view;
};

CallerInfo caller_of(const PageView& page) {
  const char* uri = webkit_web_view_get_uri(page.view);
  return CallerInfo{page.setup->window_label, uri != nullptr && is_app_origin(uri)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  run_guarded_main([&] {
    const auto* page = static_cast<const PageView*>(data);
    std::string text;
    if (jsc_value_is_string(value)) {
      gchar* raw = jsc_value_to_string(value);
      text = raw;
      g_free(raw);
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    page->setup->router->handle(text, caller_of(*page), [reply, context](std::string envelope) {
      answer_later(reply, context, std::move(envelope));
    });
  });
  return TRUE;
}

// Only the embedded page may be shown: links, drops, redirects and scripts that try
// to go anywhere else, in the window or a new one, are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  gboolean handled = FALSE;
  run_guarded_main([&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
      return;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_app_origin(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    handled = TRUE;
  });
  return handled;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  run_guarded_main([&] {
    // A new document starts without listeners; the old one's handlers are gone.
    if (event == WEBKIT_LOAD_STARTED) static_cast<const PageView*>(data)->setup->events->clear();
  });
}

WebKitWebContext* create_context(const PageViewSetup& setup) {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", setup.data_dir.c_str(), "base-cache-directory",
                                      setup.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), serve_asset,
                                         const_cast<AssetTable*>(setup.config->assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAssetScheme).c_str());
  return context;
}

WebKitUserContentManager* create_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string origin_glob = std::string(kAssetOrigin) + "/*";
  const gchar* allow[] = {origin_glob.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      std::string(embedded_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
  return manager;
}

void apply_settings(WebKitWebView* view, bool automation) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page is a small widget that changes a few bars and a clock text: painting those into
  // the view's buffer costs a fraction of running a GL compositor for every change, which on
  // a machine without a GPU driver is emulated on the processor for the whole window.
  // WebKitWebDriver cannot take a screenshot of a page painted that way (and its next
  // sessions hang), so a run under automation keeps the compositor.
  if (!automation)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

}  // namespace

WebKitWebView* create_page_view(const PageViewSetup* setup) {
  WebKitWebContext* context = create_context(*setup);
  WebKitUserContentManager* manager = create_content_manager();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, "is-controlled-by-automation",
                                            gboolean(setup->automation), nullptr));
  if (setup->automation) allow_automation(context, view);
  g_object_unref(manager);
  g_object_unref(context);
  apply_settings(view, setup->automation);
  // Lives as long as the process: the view and its signals may fire until the end.
  auto* page = new PageView{setup, view};
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), page);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), page);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page);
  webkit_web_view_load_uri(view, std::string(kMainPageUrl).c_str());
  return view;
}

}  // namespace galvorue
