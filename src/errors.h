// The two ways a run ends early; Run catches both and turns them into messages and exit codes.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace ks {

// A problem in the input: Run prints "Error : " and the message.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run-time failure: Run prints the unhandled-error report with its kind.
struct RunError : std::runtime_error {
  RunError(std::string kind, const std::string &message)
      : std::runtime_error(message), Kind(std::move(kind)) {}
  std::string Kind;
};

} // namespace ks
