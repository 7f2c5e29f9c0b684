// The exception that a step throws, for the tests of a failure's kind and words.
#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace checks {

// The exception of type E that step throws; none, and a failure of the test, when it throws none.
template <class E, class Step> std::optional<E> Thrown(Step &&step) {
  try {
    step();
  } catch (const E &error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return std::nullopt;
}

} // namespace checks
