#include "interrupt.h"

#include <atomic>

namespace ks {

namespace {

constexpr int Idle = 0;
constexpr int ReplacingNow = -1;
constexpr int Committed = -2;
// Any other value: the signal that came during a replacement.

// The one process-wide state of the program: a signal handler has no other way to reach the
// run, and a lock-free atomic is all that it may touch.
std::atomic<int> state{Idle};
static_assert(std::atomic<int>::is_always_lock_free);

bool IsSignal(int value) {
  return value != Idle && value != ReplacingNow && value != Committed;
}

} // namespace

bool MarkInterrupted(int signal) {
  int now = state.load();
  for (;;) {
    if (IsSignal(now))
      return true; // already ending; the cleanup is short
    if (now == Idle)
      return false;
    if (state.compare_exchange_weak(now, signal))
      return true;
  }
}

Replacing::Replacing() {
  state.store(ReplacingNow);
}

Replacing::~Replacing() {
  int now = ReplacingNow;
  if (!state.compare_exchange_strong(now, Idle) && now == Committed)
    state.compare_exchange_strong(now, Idle);
}

void Replacing::ThrowIfInterrupted() {
  if (const int now = state.load(); IsSignal(now))
    throw Interrupted{now};
}

// One exchange decides between success and a signal: a signal after it can no longer ask for
// the old files back.
void Replacing::Commit() {
  int now = ReplacingNow;
  if (!state.compare_exchange_strong(now, Committed))
    throw Interrupted{now};
}

void Replacing::Leave() {
  int now = Committed;
  if (!state.compare_exchange_strong(now, Idle))
    throw Interrupted{now};
}

int InterruptSignal() {
  const int now = state.load();
  return IsSignal(now) ? now : 0;
}

void EndIfInterrupted() {
  if (const int signal = InterruptSignal(); signal != 0)
    EndAsSignal(signal);
}

} // namespace ks
