#include "ini_file.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ReadsTheFirstMatchingKeyIgnoringCase) {
  const ks::IniFile ini("; comment line\n"
                        "[System]\n"
                        "Galaxy = 12, 10  \n"
                        "galaxy = 1, 1\n"
                        "Quoted = \"a b\"\n"
                        "Single = 'x y'\n"
                        "Twice = \"\"x\"\"\n"
                        "Mixed = \"x'\n"
                        "Inner = a\"b\"c\n"
                        "Eq = a=b\n"
                        "Empty =\n"
                        "[other]\n"
                        "Key=other\n"
                        "[SYSTEM]\n"
                        "Galaxy = 5,5\n"
                        "Late = found\n");
  struct Case {
    const char *section;
    const char *key;
    const char *expected;
  } cases[] = {
      {"system", "GALAXY", "12, 10"}, {"system", "Quoted", "a b"}, {"system", "Single", "x y"},
      {"system", "Twice", "\"x\""},   {"system", "Mixed", "\"x'"}, {"system", "Inner", "a\"b\"c"},
      {"system", "Eq", "a=b"},        {"system", "Empty", ""},     {"system", "Missing", "dflt"},
      {"nosuch", "Galaxy", "dflt"},   {"OTHER", "key", "other"},   {"other", "Galaxy", "dflt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected);
  }
  EXPECT_EQ(ks::IniFile("").ReadString("system", "Galaxy", "24, 20"), "24, 20");
}

TEST(IniFile, CrLfLineEndsAreNotPartOfTheValue) {
  const ks::IniFile ini("[map]\r\n01=\"0 0\"\r\n02=ABC\r\n");
  EXPECT_EQ(ini.ReadString("map", "01", ""), "0 0");
  EXPECT_EQ(ini.ReadString("map", "02", ""), "ABC");
}

} // namespace
