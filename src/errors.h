// The two ways a run ends early; Run catches both and turns them into messages and exit codes.
#pragma once

#include "console.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace ks {

// A problem in the input: Run prints "Error : " and the message.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
  // A message that holds a text read as UTF-8 (a path, a settings value): its letters show in
  // a console window.
  explicit FatalError(const ConsoleText &message)
      : std::runtime_error(message.Bytes), Shown(message.Shown) {}
  std::string Shown; // empty: the message's bytes as they are
};

// A run-time failure: Run prints the unhandled-error report with its kind.
struct RunError : std::runtime_error {
  RunError(std::string kind, const std::string &message)
      : std::runtime_error(message), Kind(std::move(kind)) {}
  RunError(std::string kind, const ConsoleText &message)
      : std::runtime_error(message.Bytes), Kind(std::move(kind)), Shown(message.Shown) {}
  std::string Kind;
  std::string Shown; // empty: the message's bytes as they are
};

} // namespace ks
