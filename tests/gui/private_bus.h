// A session bus of the test process's own: the process runs itself again under
// dbus-run-session, so it and every program it starts share a bus that ends with it.
// Without one, GLib would start a bus through the X display that outlives the test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace galvorue::testing {

inline void rerun_on_private_bus(int argc, char** argv) {
  if (std::getenv("GALVORUE_TEST_PRIVATE_BUS")) return;
  setenv("GALVORUE_TEST_PRIVATE_BUS", "1", 1);
  std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("gui_tests: cannot run dbus-run-session");
  std::exit(1);
}

}  // namespace galvorue::testing
