/*
 * Checks how ks::IniFile turns the bytes of a settings file into sections, keys and values. A test
 * builds an IniFile from a string in memory, then asks it by section and key, with a default for
 * what is not there, or looks through its list of entries. The same text is fed as UTF-8 and as
 * UTF-16 in both byte orders and must give equal answers. Broken UTF-16 must give replacement
 * characters in the value, not an error.
 */
#include "ini_file.h"
#include "utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <string>

namespace {

TEST(IniFile, ReadsTheFirstMatchingKeyIgnoringCase) {
  // One matching pair of quotes around a value is removed, so ""x"" leaves "x", while unequal or
  // inner quotes stay. The value starts after the first equals sign, which keeps a=b whole. A key
  // with nothing behind the sign gives empty text, not the default.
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
  // The raw value keeps its quotes.
  EXPECT_EQ(ini.ReadRaw("system", "Quoted", "dflt"), "\"a b\"");
  EXPECT_EQ(ini.ReadRaw("system", "Twice", "dflt"), "\"\"x\"\"");
  EXPECT_EQ(ini.ReadRaw("system", "Missing", "dflt"), "dflt");
}

TEST(IniFile, CrLfLineEndsAreNotPartOfTheValue) {
  // A CR left on the value would stand behind the closing quote, so the quotes would no longer
  // enclose the value.
  const ks::IniFile ini("[map]\r\n01=\"0 0\"\r\n02=ABC\r\n");
  EXPECT_EQ(ini.ReadString("map", "01", ""), "0 0");
  EXPECT_EQ(ini.ReadString("map", "02", ""), "ABC");
}

// Notepad saves "Unicode" as UTF-16 with a mark; each form reads as the same UTF-8 text, and
// a mark that were read as text would hide the first section.
TEST(IniFile, Utf8AndUtf16WithAMarkReadAlike) {
  const std::string text = "[system]\nGalaxy = 12, 10\nOutFile = \"C:\\caf\u00E9 x\\a.bod\"\n";
  std::string crlf;
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The false passed to FromUtf8 asks for the high byte first.
  const std::pair<const char *, std::string> cases[] = {
      {"UTF-8", text},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
      {"UTF-16 LE", utf16::FromUtf8(text)},
      {"UTF-16 BE", utf16::FromUtf8(text, false)},
      {"UTF-16 LE, CR LF", utf16::FromUtf8(crlf)},
      {"UTF-16 BE, CR LF", utf16::FromUtf8(crlf, false)},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const ks::IniFile ini(bytes);
    EXPECT_EQ(ini.ReadString("system", "Galaxy", "dflt"), "12, 10");
    EXPECT_EQ(ini.ReadString("system", "OutFile", "dflt"), "C:\\caf\u00E9 x\\a.bod");
  }
}

// Paths in a file without a mark are taken as UTF-8 only when every letter beyond ASCII is
// well-formed UTF-8; otherwise they are in the system's code page (Windows-1252 here).
TEST(IniFile, TellsWhetherItsValuesAreUtf8) {
  // A mark settles the question even for plain ASCII, and UTF-16 counts as UTF-8 as well. Without
  // a mark, ASCII alone gives false, and \xE8 followed by n is no valid sequence. The length 8 is
  // given because the literal contains NUL bytes.
  const std::pair<std::string, bool> cases[] = {
      {"OutFile = a.bod\n", false},
      {"OutFile = sc\xC3\xA8ne.bod\n", true},
      {"OutFile = sc\xE8ne.bod\n", false},
      {"OutFile = \xC0\xAF.bod\n", false},     // an overlong form
      {"OutFile = \xED\xA0\x80.bod\n", false}, // a surrogate
      {"\xEF\xBB\xBFOutFile = a.bod\n", true},
      {std::string("\xFF\xFEO\0=\0a\0", 8), true},
  };
  for (const auto &[bytes, utf8] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ks::IniFile(bytes).Utf8(), utf8);
  }
}

TEST(IniFile, BrokenUtf16GivesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string smiley = "\xF0\x9F\x98\x80"; // U+1F600, the surrogates D83D DE00
  // Both prefixes stop right after the equals sign, so the bytes that a case appends are the value
  // and nothing else.
  const std::string le = utf16::FromUtf8("[s]\nk="), be = utf16::FromUtf8("[s]\nk=", false);
  // A high surrogate without a low one behind it is replaced alone, and reading goes on with the
  // next unit: of D83D D83D DE00 the second and third still form the smiley. Lengths are explicit
  // where the bytes include NUL.
  struct Case {
    const char *name;
    std::string bytes;
    std::string value;
  } cases[] = {
      {"a pair of surrogates", le + std::string("\x3D\xD8\x00\xDE", 4), smiley},
      {"a stray last byte", le + std::string("a\0b", 3), "a" + replacement},
      {"a lone high surrogate", le + std::string("\x3D\xD8x\0", 4), replacement + "x"},
      {"a lone low surrogate", le + std::string("\x00\xDCx\0", 4), replacement + "x"},
      {"a high surrogate at the end", le + "\x3D\xD8", replacement},
      {"two high surrogates", le + std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6),
       replacement + smiley},
      {"a lone high surrogate, BE", be + std::string("\xD8\x3D\0x", 4), replacement + "x"},
      {"a stray last byte, BE", be + std::string("\0a\0", 3), "a" + replacement},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ks::IniFile(c.bytes).ReadString("s", "k", ""), c.value);
  }
}

// Lines count from 1 whatever the line ends, comments and blank lines included; the column is
// that of the key, after its blanks.
TEST(IniFile, EntriesKeepTheLineAndColumnOfTheirKey) {
  // Box stands in column 3 behind two blanks and Gate in column 2 behind a tab, which counts as
  // one column. Neither a CR nor the two bytes of a UTF-16 unit may shift these numbers.
  const struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"LF", "; settings\n[system]\n\n  Box = Map\n\tGate=All\n"},
      {"CR LF", "; settings\r\n[system]\r\n\r\n  Box = Map\r\n\tGate=All\r\n"},
      {"a byte-order mark", "\xEF\xBB\xBF; settings\n[system]\n\n  Box = Map\n\tGate=All"},
      {"UTF-16", utf16::FromUtf8("; settings\n[system]\n\n  Box = Map\n\tGate=All\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ks::IniFile ini(c.bytes);
    // The indexing below needs both entries, so a wrong count ends the test here. Comment and
    // heading lines give no entry.
    ASSERT_EQ(ini.Entries().size(), 2u);
    EXPECT_EQ(ini.Entries()[0].Key, "Box");
    EXPECT_EQ(ini.Entries()[0].Line, 4u);
    EXPECT_EQ(ini.Entries()[0].Column, 3u);
    EXPECT_EQ(ini.Entries()[1].Key, "Gate");
    EXPECT_EQ(ini.Entries()[1].Line, 5u);
    EXPECT_EQ(ini.Entries()[1].Column, 2u);
  }
}

} // namespace
