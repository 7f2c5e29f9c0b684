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
    // The parser converted UTF-16 itself and counted the fault's place in the converted text.
    {"utf16-map-cut-in-an-end-tag",
     "EXmlError: Bad XML in \"fuzz.xml\" at line 3, column 3: Start-end tags mismatch"},
    // The parser converted from the declared encoding, so every byte above 127 moved the place.
    {"latin1-declared-map-cut-in-a-tag",
     "EXmlError: Bad XML in \"fuzz.xml\" at line 4, column 1: Error parsing start element tag"},
    // The parser ended the document at the NUL; the second root's sector was dropped unseen.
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
