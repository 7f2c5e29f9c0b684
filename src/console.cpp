#include "console.h"

#include "platform.h"

namespace ks {

void Console::Line(std::string_view text) {
  out_ << text << ConsoleLineEnd;
  out_.flush();
}

} // namespace ks
