// Ctrl-C and the signals that end a console program (on Linux every one whose default ends it
// and that may be caught, but for the faults of the program itself; on Windows Ctrl-C,
// Ctrl-Break and closing the console): outside a replacement of files they end the run at once;
// during one they only mark it, and the replacement cleans up and then ends the run. The state is
// in interrupt.cpp; the handlers in interrupt_posix.cpp and interrupt_win32.cpp, one of which
// CMake builds.
#pragma once

namespace ks {

// Thrown at the replacement's next step after a signal; Run ends the process as the signal would.
struct Interrupted {
  int Signal;
};

// Installs the handlers, and sets how the process meets what would stop it otherwise (a file size
// limit; on Windows a system dialog); first thing in main, after PreparePlatform. Signals that
// the program was started to ignore stay ignored.
void WatchInterrupts();

// Called by the handler (and by the unit tests' FaultyDisk, as a handler would): true when a
// replacement takes the signal and ends the run itself, false when the handler must end the
// process now. Async-signal-safe.
bool MarkInterrupted(int signal);

// Ends the process as the signal would; on Windows with STATUS_CONTROL_C_EXIT.
[[noreturn]] void EndAsSignal(int signal);

// While one lives, a signal only marks the run. Nothing before Commit has changed any file for
// good, so ThrowIfInterrupted and Commit throw Interrupted after a signal; after Commit a signal
// waits until Leave, so that the second names are still dropped.
class Replacing {
public:
  Replacing();
  Replacing(const Replacing &) = delete;
  Replacing &operator=(const Replacing &) = delete;
  ~Replacing(); // a signal that came while a failure was cleaned up stays for InterruptSignal

  static void ThrowIfInterrupted(); // at every step of the replacement
  void Commit();                    // the run has succeeded, unless a signal came first
  void Leave();                     // after the cleanup of a successful run
};

// The signal that came while a failed replacement cleaned up, or 0.
int InterruptSignal();
// Ends the process by that signal, if one came.
void EndIfInterrupted();

} // namespace ks
