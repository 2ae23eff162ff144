#include "shell/automation.h"

#include "util/panic.h"

namespace galvorue {
namespace {

struct AutomatedView {
  WebKitWebView* view;
  bool handed_out = false;
};

// There is one window: a session that asks for more gets none, so it cannot open pages
// the navigation guard of a fresh view has not seen.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  WebKitWebView* result = nullptr;
  run_guarded_main([&] {
    auto* automated = static_cast<AutomatedView*>(data);
    if (automated->handed_out) return;
    automated->handed_out = true;
    result = automated->view;
  });
  return result;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  run_guarded_main([&] {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "GalvoRue");
    webkit_application_info_set_version(info, 0, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  });
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the process, like the view.
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), new AutomatedView{view});
}

}  // namespace galvorue
