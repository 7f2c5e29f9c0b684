// The console: one line per message, ended by the platform's line end and flushed at once.
#pragma once

#include "platform.h"

#include <ostream>
#include <string>
#include <string_view>

namespace ks {

// A line in two forms: Bytes for a file or a pipe (the tool's 8-bit text), Shown in UTF-8 for
// the letters of a console window.
struct ConsoleText {
  std::string Bytes;
  std::string Shown;
};
ConsoleText Ansi(std::string_view text);     // the tool's own texts
ConsoleText PathText(std::string_view utf8); // a path
ConsoleText operator+(ConsoleText a, const ConsoleText &b);

class Console {
public:
  Console() = default;                                // the process's standard output
  explicit Console(std::ostream &out) : out_(&out) {} // the bytes only, as a file gets them
  void Line(std::string_view text) { Line(Ansi(text)); }
  void Line(const ConsoleText &text);
  // The first write of a line that failed, or 0; a reader that went away is no failure.
  SysError WriteError() const { return error_; }

private:
  friend class ConsoleLines;
  void Write(std::string_view bytes, std::string_view shown); // whole lines, or parts of one

  std::ostream *out_ = nullptr;
  SysError error_ = 0;
};

// Many lines, such as a check's findings, written in blocks of about 64 KiB rather than with one
// write a line; what is left goes out at Flush or at the end.
class ConsoleLines {
public:
  explicit ConsoleLines(Console &console) : console_(console) {}
  ConsoleLines(const ConsoleLines &) = delete;
  ConsoleLines &operator=(const ConsoleLines &) = delete;
  ~ConsoleLines() { Flush(); }
  void Line(const ConsoleText &text);
  void Line(ConsoleText &&text); // a line of a block's size or more goes out as it is
  // A line in parts, each in its two forms, ended by EndLine: a part of a block's size or more
  // goes out as it is, uncopied.
  void Part(std::string_view bytes, std::string_view shown);
  void EndLine();
  void Flush();

private:
  Console &console_;
  ConsoleText block_;
};

// A console window that the program opened for itself closes when it ends: it waits for
// Enter then. A window of the user's, a redirected run and a run without a console go on.
bool HoldWindowOpen(const TConsoleState &console);

} // namespace ks
