// The state that a signal marks during a replacement of files, without a signal: each step
// after the mark throws it, and outside a replacement the handler is told to end the process.
#include "interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A signal that a case marked is not left for the next one.
void ResetState() {
  ks::Replacing idle;
}

// Which step of a replacement meets the signal.
enum class Step { Check, Commit, Leave };

int SignalAt(Step step, int signal) {
  ks::Replacing replacing;
  if (step == Step::Leave)
    replacing.Commit();
  EXPECT_TRUE(ks::MarkInterrupted(signal));
  try {
    switch (step) {
    case Step::Check:
      ks::Replacing::ThrowIfInterrupted();
      break;
    case Step::Commit:
      replacing.Commit();
      break;
    case Step::Leave:
      replacing.Leave();
      break;
    }
  } catch (const ks::Interrupted &interrupted) {
    return interrupted.Signal;
  }
  return 0;
}

TEST(Replacing, ASignalBeforeAStepIsThrownThere) {
  const struct Case {
    Step step;
    int signal;
  } cases[] = {{Step::Check, SIGINT}, {Step::Commit, SIGTERM}, {Step::Leave, SIGINT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ResetState();
    EXPECT_EQ(SignalAt(c.step, c.signal), c.signal);
  }
  ResetState();
}

// Only a replacement takes a signal; a failed one keeps it for the run to end by it.
TEST(Replacing, SignalOutsideAReplacementEndsTheProcessAndAFailedOneKeepsIt) {
  ResetState();
  EXPECT_FALSE(ks::MarkInterrupted(SIGINT));
  {
    ks::Replacing replacing;
    replacing.Commit();
    replacing.Leave();
  }
  EXPECT_FALSE(ks::MarkInterrupted(SIGINT));
  EXPECT_EQ(ks::InterruptSignal(), 0);
  {
    ks::Replacing failed;
    EXPECT_TRUE(ks::MarkInterrupted(SIGTERM));
  }
  EXPECT_EQ(ks::InterruptSignal(), SIGTERM);
  ResetState();
  EXPECT_EQ(ks::InterruptSignal(), 0);
}

} // namespace
