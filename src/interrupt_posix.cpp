// The signals' handlers on Linux and other POSIX systems.
#include "interrupt.h"

#include <cerrno>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace ks {

namespace {

// Every signal whose default ends the process and that a handler may take, but those that a
// fault of the program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS):
// a handler that returned would only meet the fault again. SIGXFSZ is ignored from the start.
std::vector<int> InterruptSignals() {
  std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
    signals.push_back(realTime);
  return signals;
}

void OnInterrupt(int signal) {
  const int saved = errno;
  if (!MarkInterrupted(signal)) {
    // Delivered with the default action once the handler returns.
    ::signal(signal, SIG_DFL);
    raise(signal);
  }
  errno = saved;
}

} // namespace

// Without SA_RESTART, so that a write that waits for a reader returns with EINTR. A file size
// limit makes write fail with EFBIG instead of killing the run mid-file.
void WatchInterrupts() {
  signal(SIGXFSZ, SIG_IGN);
  const std::vector<int> signals = InterruptSignals();
  for (const int signal : signals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue; // nohup or a shell's background job
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int other : signals)
      sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

void EndAsSignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

} // namespace ks
