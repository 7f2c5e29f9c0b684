// The console's events on Windows.
#include "interrupt.h"

#include <csignal>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ks {

namespace {

// Runs on a thread of its own. After the close event the system ends the process when the
// handler returns, so it waits for the run's cleanup, which ends the process first; the bound
// stays below the five seconds that Windows grants.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = event == CTRL_C_EVENT       ? SIGINT
                     : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                 : SIGTERM;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  // Ended here, as Windows' own handler ends it, which Wine's does with exit code 0.
  if (!MarkInterrupted(signal))
    EndAsSignal(signal);
  if (event == CTRL_CLOSE_EVENT)
    Sleep(4000);
  return TRUE;
}

} // namespace

// No system dialog may hold up a run (a drive without a disk, a crash): the console says it all.
void WatchInterrupts() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAsSignal(int) {
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace ks
