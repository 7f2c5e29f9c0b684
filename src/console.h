// The console: one line per message, ended by the platform's line end and flushed at once.
#pragma once

#include <ostream>
#include <string_view>

namespace ks {

class Console {
public:
  explicit Console(std::ostream &out) : out_(out) {}
  void Line(std::string_view text);

private:
  std::ostream &out_;
};

} // namespace ks
