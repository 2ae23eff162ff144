// What a test needs of the machine: where it is missing the test skips, except under CI (the
// CI variable set), where a missing need fails the run instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define GALVORUE_NEED(present, reason)         \
  do {                                         \
    if (!(present)) {                          \
      if (std::getenv("CI")) FAIL() << reason; \
      GTEST_SKIP() << reason;                  \
    }                                          \
  } while (0)
