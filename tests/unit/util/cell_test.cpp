/*
 * Copies of a Cell share one value and one poison flag; a guard from lock() poisons the cell only
 * when a new exception passes while it is held. Once poisoned, lock() fails with a fixed text,
 * read_or gives its fallback, set_if_ok returns false, and read adds its context before that text.
 */
#include "util/cell.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace galvorue {
namespace {

TEST(Cell, HolderThatThrowsPoisonsTheCellForEveryCopy) {
  Cell<int> cell(1);
  Cell<int> shared = cell;
  try {
    auto g = cell.lock();
    ASSERT_TRUE(g.has_value());
    **g = 2;
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(shared.is_poisoned());
  auto g = shared.lock();
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().text(), "poisoned lock: another task failed inside");
  EXPECT_EQ(shared.read_or(7), 7);
  EXPECT_FALSE(shared.set_if_ok(9));
  EXPECT_EQ(shared.read("Lock error").error(), "Lock error: poisoned lock: another task failed inside");
}

TEST(Cell, HolderThatReturnsNormallyLeavesTheCellUsable) {
  Cell<std::string> cell(std::string("a"));
  {
    auto g = cell.lock();
    **g = "b";
  }
  EXPECT_FALSE(cell.is_poisoned());
  EXPECT_EQ(cell.read().value(), "b");
}

TEST(Cell, ThrowingInsideAnotherUnwindStillCountsOnlyTheHolder) {
  // A guard taken while an exception is already in flight poisons only when a new one passes.
  Cell<int> cell(0);
  try {
    throw 1;
  } catch (int) {
    auto g = cell.lock();
    **g = 5;
  }
  EXPECT_FALSE(cell.is_poisoned());
  EXPECT_EQ(cell.read_or(-1), 5);
}

TEST(Cell, PoisonedByAThreadThatFails) {
  Cell<int> cell(0);
  // The lambda captures a copy of cell, and the poison still reaches the original because copies
  // share their state.
  std::thread t([cell] {
    try {
      auto g = cell.lock();
      throw std::logic_error("x");
    } catch (...) {
    }
  });
  t.join();
  EXPECT_TRUE(cell.is_poisoned());
}

}  // namespace
}  // namespace galvorue
