// What the POSIX platform sources take from the signals' handling: a write that a closed pipe's
// SIGPIPE does not end.
#pragma once

#include <cerrno>

#include <signal.h>

namespace ks {

// A write to a pipe that no one reads raises SIGPIPE in the writing thread: it is held during
// the write and taken back, so that the write only fails with EPIPE. A SIGPIPE that another
// process sends is the whole process's, which the kernel hands out after the thread's own, so
// it still comes through when the mask is restored.
template <class Write> auto WithoutPipeSignal(Write write) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  errno = 0;
  const auto result = write();
  const int error = errno;
  if (error == EPIPE) {
    const timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

} // namespace ks
