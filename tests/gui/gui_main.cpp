// Every GUI test runs against a virtual display that this process starts and stops.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "private_bus.h"
#include "support/fakes.h"
#include "virtual_display.h"

int main(int argc, char** argv) {
  std::vector<char*> original(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  galvorue::testing::rerun_on_private_bus(int(original.size()), original.data());

  galvorue::testing::VirtualDisplay display;
  if (!display.start()) {
    std::fprintf(stderr, "gui_tests: cannot start Xvfb\n");
    return 1;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  // The page's local storage and caches go to a folder of this run.
  galvorue::testing::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // The programs a test starts find only this run's running copy, never another's.
  std::filesystem::create_directory(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gui_tests: cannot open %s\n", display.name().c_str());
    return 1;
  }
  int result = RUN_ALL_TESTS();
  display.stop();
  // WebKit's threads may still run; static destructors must not race them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
