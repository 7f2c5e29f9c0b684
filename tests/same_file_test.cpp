// Which spellings of two paths may name one file, so that a replacement asks the file system.
#include "same_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MayFold, NamesThatAFileSystemMayTakeForOneFile) {
  struct Case {
    const char *a;
    const char *b;
    bool may;
  } cases[] = {
      {"u.bod", "U.BOD", true},
      {"game/u.bod", "GAME/u.bod", true},
      {"u.bod", "v.bod", false},
      {"u.bod", "u.bodx", false},
      {"game/u.bod", "u.bod", false},
      {"a/b", "a/b/c", false},
      {"\xC3\x89.bod", "\xC3\xA9.bod", true},               // É and é
      {"\xC3\xA9.bod", "e\xCC\x81.bod", true},              // é whole and as e with its accent
      {"\xC3\x9F.bod", "SS.bod", true},                     // ß and SS
      {"\xD0\x96/u.bod", "\xD0\xB6/u.bod", true},           // Ж and ж, a folder
      {"\xC3\xA9.bod", "\xC3\xA9x.bod", true},              // outside ASCII the file system decides
      {"SCENE-~1.BOD", "scene-long-name.bod", true},        // a short name
      {"game/SCENE-~1.BOD", "other/scene-long.bod", false}, // in another folder
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(ks::MayFold(c.a, c.b), c.may);
    EXPECT_EQ(ks::MayFold(c.b, c.a), c.may);
  }
}

} // namespace
