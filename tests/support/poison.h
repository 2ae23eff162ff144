// Poisons a cell the way a failing holder does: a guard taken, then an exception through it.
#pragma once

#include "util/cell.h"

namespace galvorue::testing {

template <class T>
void poison(const Cell<T>& cell) {
  try {
    auto guard = cell.lock();
    throw 1;
  } catch (int) {
  }
}

}  // namespace galvorue::testing
