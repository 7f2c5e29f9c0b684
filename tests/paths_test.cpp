// Path names: the extension and the file name by the tool's rule, the folders by the system's.
#include "paths.h"

#include "platform.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// Where a file lies: on POSIX '\' and ':' are letters of a name, so a file "dir\u.bod" lies in
// the current folder, where the run takes its turn and makes its hidden names.
TEST(FolderOf, EndsTheFolderAtTheSystemsSeparators) {
  const bool windows = ks::PathSeparators.find('\\') != std::string_view::npos;
  struct Case {
    const char *path;
    const char *posix;
    const char *windows;
  } cases[] = {
      {"u.bod", "", ""},
      {"game/u.bod", "game/", "game/"},
      {"/a/b/u.bod", "/a/b/", "/a/b/"},
      {"game/", "game/", "game/"},
      {"dir\\u.bod", "", "dir\\"},
      {"C:u.bod", "", "C:"},
      {"a.b\\c/u.bod", "a.b\\c/", "a.b\\c/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ks::FolderOf(c.path), windows ? c.windows : c.posix);
  }
  EXPECT_EQ(ks::PathNames("a//b/"), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(ks::PathNames("u.bod"), (std::vector<std::string_view>{"u.bod"}));
  EXPECT_EQ(ks::PathNames("d\\u.bod").size(), windows ? 2u : 1u);
}

} // namespace
