// The program under a limit of address space: a map whose tree cannot fit is out of memory,
// and a malformed map needs no more memory for its report than a good one for its scene.
#include "run.h"

namespace {

using namespace e2e;

constexpr rlim_t MiB = rlim_t(1) << 20;
// Below the size from which the map is read and backed on helper threads, whose stacks would
// make the program's needs depend on the machine.
constexpr rlim_t MapSize = 7 * MiB;

class Memory : public Kestrin {
protected:
  void SetUp() override {
    Kestrin::SetUp();
    if (OnWindows())
      GTEST_SKIP() << "Wine reserves far more address space than kestrin.exe itself uses, and "
                      "kestrin.exe commits its room as it goes";
    // Instrumented code and its shadow memory reserve terabytes of address space.
    if (ReadFile(EnvPath("KESTRIN_EXE")).find("__asan_init") != std::string::npos)
      GTEST_SKIP() << "the program is built with AddressSanitizer";
  }

  // The map takes about 9 bytes of address space per byte of text once the system refuses the
  // room of 33, plus some megabytes for the program; the limit is set before it starts.
  Result RunLimited(rlim_t limit) const {
    return Run({"map.xml"}, {.beforeStart = [limit] {
                 const rlimit room{limit, limit};
                 setrlimit(RLIMIT_AS, &room);
               }});
  }
};

std::string Universe(const std::string &body) {
  return "<universe xmlns=\"XUNIVERS.xsd\">\n" + body + "</universe>\n";
}

// One element per line of 64 bytes: a tree of about one byte per byte of text.
std::string SparseLines() {
  const std::string line = "<a/>" + std::string(59, ' ') + "\n";
  std::string lines;
  while (lines.size() + line.size() < MapSize)
    lines += line;
  return lines;
}

TEST_F(Memory, MapWhoseTreeCannotFitIsOutOfMemory) {
  // An empty element and a character build about 26 bytes of tree per byte of text: far more
  // than the room of 8 granted under the limit.
  std::string dense;
  while (dense.size() < MapSize)
    dense += "<a/>x";
  Write("map.xml", Universe(dense));
  Write("map.bod", kOldScene);
  const Result r = RunLimited(22 * MapSize);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loading file map.xml. Please wait...\n");
  EXPECT_EQ(r.err, Report("EOutOfMemory", "Out of memory.", Stage::Map));
  EXPECT_EQ(Read("map.bod"), kOldScene);
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "map.bod", "map.xml"}));
}

TEST_F(Memory, MalformedMapIsReportedWhereTheGoodMapParses) {
  // The room of 8 and the program fit with MapSize to spare; a second copy of the map does not.
  const rlim_t limit = 10 * MapSize + 9 * MiB;
  const std::string lines = SparseLines();

  Write("map.xml", Universe(lines));
  const Result good = RunLimited(limit);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, DoneConsole("map.xml"));

  Write("map.xml", Universe(lines + "<b>\n</c>\n"));
  Write("map.bod", kOldScene);
  const Result bad = RunLimited(limit);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "Loading file map.xml. Please wait...\n");
  EXPECT_EQ(bad.err,
            Report("EXmlError",
                   "Bad XML in \"map.xml\" at line " + std::to_string(lines.size() / 64 + 3) +
                       ", column 3: Start-end tags mismatch.",
                   Stage::Map));
  EXPECT_EQ(Read("map.bod"), kOldScene);
}

} // namespace
