#include "console.h"

namespace ks {

ConsoleText Ansi(std::string_view text) {
  return {std::string(text), TextFromAnsi(text)};
}

ConsoleText PathText(std::string_view utf8) {
  return {AnsiText(utf8), std::string(utf8)};
}

ConsoleText operator+(ConsoleText a, const ConsoleText &b) {
  a.Bytes += b.Bytes;
  a.Shown += b.Shown;
  return a;
}

void Console::Line(const ConsoleText &text) {
  if (out_ != nullptr) {
    *out_ << text.Bytes << ConsoleLineEnd;
    out_->flush();
    return;
  }
  const SysError error = WriteStandard(StdStream::Output, text.Bytes + std::string(ConsoleLineEnd),
                                       text.Shown + std::string(ConsoleLineEnd));
  if (error_ == 0)
    error_ = error;
}

bool HoldWindowOpen(const TConsoleState &console) {
  return console.Processes == 1 && console.InputIsConsole && console.OutputIsConsole;
}

} // namespace ks
