#include "interrupt.h"

#include "platform.h"

#include <atomic>

namespace ks {

namespace {

constexpr int kIdle = 0;
constexpr int kReplacing = -1;
constexpr int kCommitted = -2;
// Any other value: the signal that came during a replacement.

// The one process-wide state of the program: a signal handler has no other way to reach the
// run, and a lock-free atomic is all that it may touch.
std::atomic<int> state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);

bool IsSignal(int value) {
  return value != kIdle && value != kReplacing && value != kCommitted;
}

} // namespace

void WatchInterrupts() {
  CatchInterrupts();
}

bool MarkInterrupted(int signal) {
  int now = state.load();
  for (;;) {
    if (IsSignal(now))
      return true; // already ending; the cleanup is short
    if (now == kIdle)
      return false;
    if (state.compare_exchange_weak(now, signal))
      return true;
  }
}

Replacing::Replacing() {
  state.store(kReplacing);
}

Replacing::~Replacing() {
  int now = kReplacing;
  if (!state.compare_exchange_strong(now, kIdle) && now == kCommitted)
    state.compare_exchange_strong(now, kIdle);
}

void Replacing::Check() {
  if (const int now = state.load(); IsSignal(now))
    throw Interrupted{now};
}

// One exchange decides between success and a signal: a signal after it can no longer ask for
// the old files back.
void Replacing::Commit() {
  int now = kReplacing;
  if (!state.compare_exchange_strong(now, kCommitted))
    throw Interrupted{now};
}

void Replacing::Leave() {
  int now = kCommitted;
  if (!state.compare_exchange_strong(now, kIdle))
    throw Interrupted{now};
}

int InterruptSignal() {
  const int now = state.load();
  return IsSignal(now) ? now : 0;
}

} // namespace ks
