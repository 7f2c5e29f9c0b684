/*
 * Pins the line ends and bytes that Console writes to a stream, and the console states in which
 * HoldWindowOpen answers yes.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Console, EachLineEndsWithTheLineEnd) {
  std::ostringstream out;
  ks::Console console(out);
  console.Line("first");
  console.Line("");
  console.Line("last");
#ifdef _WIN32
  EXPECT_EQ(out.str(), "first\r\n\r\nlast\r\n");
#else
  EXPECT_EQ(out.str(), "first\n\nlast\n");
#endif
}

} // namespace

namespace {

// The count 1 with both flags true is the one state that holds; a count of 2 or a single false
// flag is enough to refuse.
TEST(HoldWindowOpen, OnlyAProgramAloneInItsConsoleWaits) {
  struct Case {
    const char *name;
    ks::TConsoleState console;
    bool holds;
  } cases[] = {
      {"started from Explorer", {1, true, true}, true},
      {"started in the user's console", {2, true, true}, false},
      {"input redirected", {1, false, true}, false},
      {"output redirected", {1, true, false}, false},
      {"both redirected", {1, false, false}, false},
      {"no console", {0, false, false}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ks::HoldWindowOpen(c.console), c.holds);
  }
}

TEST(Console, AFileGetsTheBytesOfTheLine) {
  std::ostringstream out;
  ks::Console console(out);
  // The two forms of the text differ in bytes, so the comparison shows which one reaches the
  // stream.
  console.Line(ks::ConsoleText{"\xEE\xF8", "ош"} + ks::Ansi(" x"));
  EXPECT_EQ(out.str(), "\xEE\xF8 x" + std::string(ks::ConsoleLineEnd));
}

} // namespace
