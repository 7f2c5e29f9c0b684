#include "console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

// Many lines, as a check's findings, go out in blocks, not with one write a line, and in the
// same bytes.
TEST(ConsoleLines, ManyLinesAreWrittenInBlocksOfTheSameBytes) {
  // Counts the writes that reach the stream: each block is flushed once.
  struct Counting : std::stringbuf {
    int syncs = 0;
    int sync() override {
      ++syncs;
      return std::stringbuf::sync();
    }
  } counting;
  std::ostream out(&counting);
  ks::Console console(out);
  std::ostringstream expected;
  ks::Console oneByOne(expected);
  {
    ks::ConsoleLines lines(console);
    for (int i = 0; i < 20000; ++i) {
      const ks::ConsoleText line = ks::Ansi("m.xml:" + std::to_string(i) + ":1: warning: a gate");
      lines.Line(line);
      oneByOne.Line(line);
    }
  }
  EXPECT_EQ(counting.str(), expected.str());
  EXPECT_LE(counting.syncs, static_cast<int>(expected.str().size() / (64 * 1024)) + 1);
  EXPECT_GE(counting.syncs, 2);
}

// A line written in parts, one of them larger than a block (a value of megabytes), keeps its
// bytes and its place among the lines around it.
TEST(ConsoleLines, ALineInPartsKeepsItsPlace) {
  std::ostringstream out;
  ks::Console console(out);
  const std::string large(200 * 1024, 'k');
  {
    ks::ConsoleLines lines(console);
    lines.Line(ks::Ansi("before"));
    lines.Part("k.ini:2:1: ", "k.ini:2:1: ");
    lines.Part(large, large);
    lines.Part(" is no setting", " is no setting");
    lines.EndLine();
    lines.Line(ks::Ansi("after"));
  }
  const std::string end(ks::ConsoleLineEnd);
  EXPECT_EQ(out.str(),
            "before" + end + "k.ini:2:1: " + large + " is no setting" + end + "after" + end);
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
