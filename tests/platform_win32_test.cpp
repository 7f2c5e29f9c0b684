/*
 * Pins down how texts and paths are converted for Windows: UTF-8 to UTF-16 and back, text to and
 * from the ANSI code page, and full paths to their long form. The two Unicode conversions report
 * malformed input by returning false and deliver their result through a reference. The ANSI
 * conversions return the text itself, with question marks for letters that the code page lacks.
 */
#include "platform.h"
#include "platform_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(WideFromUtf8, MalformedUtf8IsRefused) {
  struct Case {
    const char *name;
    std::string utf8;
    bool ok;
    std::wstring wide;
  } cases[] = {
      {"ASCII", "map.xml", true, L"map.xml"},
      {"Cyrillic and accented Latin", "Карта-é", true, L"\x041A\x0430\x0440\x0442\x0430-\x00E9"},
      {"beyond 16 bits", "\xF0\x9F\x98\x80", true, L"\xD83D\xDE00"},
      {"cut sequence", "a\xC3", false, L""},
      {"ANSI byte", "sc\xE8ne", false, L""},
      {"overlong slash", "\xC0\xAF", false, L""},
      {"encoded surrogate", "\xED\xA0\x80", false, L""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring wide;
    EXPECT_EQ(ks::WideFromUtf8(c.utf8, wide), c.ok);
    if (c.ok) {
      EXPECT_EQ(wide, c.wide);
    }
  }
}

TEST(Utf8FromWide, ALoneSurrogateIsRefused) {
  std::string utf8;
  EXPECT_TRUE(ks::Utf8FromWide(L"\x00E9t\x00E9", utf8));
  EXPECT_EQ(utf8, "été");
  // The literal is split because a hexadecimal escape takes in all hex digits that follow it, and
  // b is one.
  EXPECT_FALSE(ks::Utf8FromWide(L"a\xD800"
                                L"b",
                                utf8));
  EXPECT_FALSE(ks::Utf8FromWide(L"\xDC00", utf8));
}

TEST(LongPath, FullPathsGetTheLongForm) {
  struct Case {
    std::wstring full, expected;
  } cases[] = {
      {L"C:\\maps\\u.xml", L"\\\\?\\C:\\maps\\u.xml"},
      {L"\\\\server\\share\\u.xml", L"\\\\?\\UNC\\server\\share\\u.xml"},
      {L"\\\\?\\C:\\u.xml", L"\\\\?\\C:\\u.xml"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ks::LongPath(c.full), c.expected);
}

// The tests run under code page 1252 (Wine's C.UTF-8, or an English Windows).
TEST(AnsiText, LettersOutsideTheCodePageBecomeQuestionMarks) {
  if (GetACP() != 1252)
    GTEST_SKIP() << "the ANSI code page is " << GetACP();
  EXPECT_EQ(ks::AnsiText("scène"), "sc\xE8ne");
  EXPECT_EQ(ks::AnsiText("Карта"), "?????");
  // No best fit: "ł" is no "l", "∞" is no "8".
  EXPECT_EQ(ks::AnsiText("ł∞"), "??");
  EXPECT_EQ(ks::TextFromAnsi("sc\xE8ne"), "scène");
  // In code page 1251 these bytes are Cyrillic letters, in 1252 they would be îø, so this
  // conversion does not follow the ANSI code page.
  EXPECT_EQ(ks::TextFromDebugWarning("\xEE\xF8"), "ош");
}

} // namespace
