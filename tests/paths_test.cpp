// Path names: the extension and the file name.
#include "paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Slash, backslash and colon each end a folder or drive part, so a dot before one starts no
// extension: x.:y gets .bod appended, while c:x.y has its .y replaced.
TEST(ChangeFileExt, ReplacesTheExtensionAfterTheLastSeparator) {
  const std::string longName(300, 'a');
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"map.xml", "map.bod"},
      {"map", "map.bod"},
      {"a.b.c", "a.b.bod"},
      {"map.", "map.bod"},
      {"/home/u/kestrin", "/home/u/kestrin.ini"},
      {"./maps/galaxy", "./maps/galaxy.bod"},
      {"dir.x/map", "dir.x/map.bod"},
      {"C:\\maps.v2\\galaxy", "C:\\maps.v2\\galaxy.bod"},
      {"c:x.y", "c:x.bod"},
      {"x.:y", "x.:y.bod"},
      {"dir/.hidden", "dir/.bod"},
      {"d/" + longName + ".xml", "d/" + longName + ".bod"}, // paths keep their length
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The table has no column for the new extension; the ending of the expected path tells which
    // one to pass.
    const bool ini = c.expected.ends_with(".ini");
    EXPECT_EQ(ks::ChangeFileExt(c.path, ini ? ".ini" : ".bod"), c.expected);
  }
}

} // namespace
