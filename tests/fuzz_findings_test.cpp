// Inputs that the fuzzer found, kept in tests/fuzz/ in the fuzz target's form (settings text,
// a NUL byte, map text) and run through the same in-memory pipeline.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path FindingsDir() {
  return fs::path(__FILE__).parent_path() / "fuzz";
}

std::string ReadFixture(const std::string &name) {
  std::ifstream in(FindingsDir() / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Finding {
  const char *file;
  std::string end;
};

const Finding kFindings[] = {
    // A UTF-16 map's fault is placed in the map's own text, not in a converted copy.
    {"utf16-map-cut-in-an-end-tag",
     "EXmlError: Bad XML in \"fuzz.xml\" at line 3, column 3: Start-end tags mismatch"},
    // A declared encoding converts nothing, so bytes above 127 do not move the fault's place.
    {"latin1-declared-map-cut-in-a-tag",
     "EXmlError: Bad XML in \"fuzz.xml\" at line 4, column 1: Error parsing start element tag"},
    // A NUL byte ends nothing: the second root behind it is a fault, not dropped unseen.
    {"nul-after-the-root-hides-a-second-root",
     "EXmlError: Bad XML in \"fuzz.xml\" at line 1, column 33: NUL character after the root "
     "element"},
};

// Every file in tests/fuzz/ runs; one without an expected end in the table fails.
TEST(FuzzFindings, EachFindingEndsWithItsReport) {
  for (const fs::directory_entry &entry : fs::directory_iterator(FindingsDir())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto finding = std::find_if(std::begin(kFindings), std::end(kFindings),
                                      [&](const Finding &f) { return name == f.file; });
    ASSERT_NE(finding, std::end(kFindings)) << "no expected end for " << name;
    const ks::fuzz::TOutcome outcome = ks::fuzz::RunPipeline(ReadFixture(name));
    EXPECT_EQ(outcome.Console, "");
    EXPECT_EQ(outcome.End, finding->end);
    EXPECT_EQ(outcome.Scene, "");
  }
}

} // namespace
