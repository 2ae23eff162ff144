// The desktop shell on GTK3 and WebKitGTK: window main with the embedded page, the
// event loop, and the application handle the commands use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "desktop/desktop_shell.h"
#include "shell/gtk_window_port.h"
#include "shell/page_resize.h"
#include "shell/page_view.h"

namespace galvorue {

class GtkShell final : public DesktopShell {
 public:
  // AppHandle
  void emit(std::string_view event, const Json& payload) override;
  WindowPort* window(std::string_view label) override;
  Status open_url(const std::string& url) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> fn) override;
  TaskRunner& tasks() override;
  std::string version() const override;
  std::optional<Rgba32Icon> default_window_icon() const override;

  // DesktopShell
  Status open_display(int& argc, char**& argv) override;
  Status create_main_window(const AppConfig& config, BridgeRouter& router,
                            MainWindowOptions options) override;
  int run_event_loop(std::function<void()> ready) override;
  EventRegistry& events() override { return events_; }
  CurrentDeepLinks current_deep_links() override { return deep_links_; }

  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }
  PageResize* page_resize() const { return page_resize_.get(); }

 private:
  void deliver(const std::string& event, const std::string& payload_text);
  // Tells the event registry whether the window shows the page.
  void follow_window_state();

  EventRegistry events_;
  CurrentDeepLinks deep_links_{std::nullopt};
  const AppConfig* config_ = nullptr;
  PageViewSetup page_setup_;
  MainWindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageResize> page_resize_;
  std::unique_ptr<GtkWindowPort> port_;
  int exit_code_ = 0;
};

}  // namespace galvorue
