/*
 * Carries each message in two parallel forms and brings both to Console::Write, which picks the
 * given stream or the process's standard output. Console::Line goes there at once, while
 * ConsoleLines gathers text in block_ first. A line sent straight to the Console while a block is
 * pending therefore comes out ahead of it, unless Flush is called before.
 */
#include "console.h"

#include <cstddef>

namespace ks {

namespace {

constexpr std::size_t BlockSize = std::size_t{64} * 1024;

} // namespace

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
  const ConsoleText line = text + Ansi(ConsoleLineEnd);
  Write(line.Bytes, line.Shown);
}

void Console::Write(std::string_view bytes, std::string_view shown) {
  // A failed write to the stream is not recorded in error_.
  if (out_ != nullptr) {
    *out_ << bytes;
    out_->flush();
    return;
  }
  const SysError error = WriteStandard(StdStream::Output, bytes, shown);
  if (error_ == 0)
    error_ = error;
}

void ConsoleLines::Line(const ConsoleText &text) {
  block_.Bytes.append(text.Bytes).append(ConsoleLineEnd);
  block_.Shown.append(text.Shown).append(ConsoleLineEnd);
  if (block_.Bytes.size() >= BlockSize)
    Flush();
}

void ConsoleLines::Line(ConsoleText &&text) {
  if (text.Bytes.size() < BlockSize) {
    Line(static_cast<const ConsoleText &>(text));
    return;
  }
  // The waiting block goes out first, or this line would overtake earlier ones.
  Flush();
  text.Bytes.append(ConsoleLineEnd);
  text.Shown.append(ConsoleLineEnd);
  console_.Write(text.Bytes, text.Shown);
}

void ConsoleLines::Part(std::string_view bytes, std::string_view shown) {
  // A small part is only added; the block's size is checked at EndLine, so it can pass BlockSize
  // until then.
  if (bytes.size() < BlockSize) {
    block_.Bytes.append(bytes);
    block_.Shown.append(shown);
    return;
  }
  Flush();
  console_.Write(bytes, shown);
}

void ConsoleLines::EndLine() {
  block_.Bytes.append(ConsoleLineEnd);
  block_.Shown.append(ConsoleLineEnd);
  if (block_.Bytes.size() >= BlockSize)
    Flush();
}

void ConsoleLines::Flush() {
  if (block_.Bytes.empty())
    return;
  console_.Write(block_.Bytes, block_.Shown);
  block_.Bytes.clear();
  block_.Shown.clear();
}

bool HoldWindowOpen(const TConsoleState &console) {
  return console.Processes == 1 && console.InputIsConsole && console.OutputIsConsole;
}

} // namespace ks
