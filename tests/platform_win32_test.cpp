/*
 * Tests the Windows text, path, command-line and byte-search helpers. Where Windows or the C
 * library offers the same operation, that call serves as the reference: CommandLineToArgvW for
 * splitting, CharToOemBuffA for the error stream, memchr for the search. The other helpers are
 * held to expected values written out by hand. Splitting is tested twice, by a table of named
 * cases and then by trying every short line, and both go through SystemWords. The tests share no
 * state, so their order does not matter.
 */
#include "platform.h"
#include "platform_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(WideFromUtf8, MalformedUtf8IsRefused) {
  struct Case {
    const char *name;
    std::string utf8;
    bool ok;
    // Compared only when ok is true; what a refused conversion leaves in its output is not tested.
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
  // A high surrogate followed by an ordinary letter. The literal is split because b is a hex
  // digit: written in one piece, the escape would go on and read D800b.
  EXPECT_FALSE(ks::Utf8FromWide(L"a\xD800"
                                L"b",
                                utf8));
  // A low surrogate with no high one before it.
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
  // The expected bytes and question marks hold only for this code page; under 1251, for example,
  // the Cyrillic letters would have bytes of their own.
  if (GetACP() != 1252)
    GTEST_SKIP() << "the ANSI code page is " << GetACP();
  EXPECT_EQ(ks::AnsiText("scène"), "sc\xE8ne");
  // One question mark for each letter, not for each byte: the five letters take ten bytes in
  // UTF-8.
  EXPECT_EQ(ks::AnsiText("Карта"), "?????");
  // No best fit: "ł" is no "l", "∞" is no "8".
  EXPECT_EQ(ks::AnsiText("ł∞"), "??");
  EXPECT_EQ(ks::TextFromAnsi("sc\xE8ne"), "scène");
}

TEST(RussianText, IsInWindows1251WhateverTheAnsiCodePage) {
  EXPECT_EQ(ks::RussianText("ошибка \"Debug\":"), "\xEE\xF8\xE8\xE1\xEA\xE0 \"Debug\":");
}

// The words that SHELL32's own CommandLineToArgvW gives after the program's name.
std::vector<std::wstring> SystemWords(const std::wstring &line) {
  int count = 0;
  // The system returns the pointers and the words in one block, so the words are copied out before
  // the single LocalFree. On failure the pointer is null and the result is empty.
  wchar_t **words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> after;
  for (int i = 1; words != nullptr && i < count; ++i)
    after.emplace_back(words[i]);
  LocalFree(words);
  return after;
}

// An even run of backslashes before a quote is halved and the quote opens or closes; an odd run
// leaves a literal quote. So a\\\"b c gives a\"b and then c: the first two backslashes make one,
// the third escapes the quote, and the blank still parts the words.
TEST(SplitCommandLine, WordsFollowTheRulesOfTheSystem) {
  using Words = std::vector<std::wstring>;
  struct Case {
    const char *name;
    std::wstring line;
    Words words;
  } cases[] = {
      {"no arguments", LR"(kestrin.exe)", {}},
      {"blanks after the name", L"kestrin.exe \t ", {}},
      {"words parted by spaces and tabs", L"k.exe  a\tb  c", {L"a", L"b", L"c"}},
      {"a dragged path with spaces",
       LR"("C:\Games\kestrin.exe" "C:\My Maps\u 1.xml")",
       {LR"(C:\My Maps\u 1.xml)"}},
      {"a dragged folder ends in a backslash",
       LR"(k.exe "C:\My Maps\\" x)",
       {LR"(C:\My Maps\)", L"x"}},
      {"a path ending in one backslash before its quote",
       LR"(k.exe "C:\My Maps\" x)",
       {LR"(C:\My Maps" x)"}},
      {"backslashes alone stay", LR"(k.exe C:\a\\b\\\c)", {LR"(C:\a\\b\\\c)"}},
      {"two backslashes before a quote", LR"(k.exe a\\"b c")", {LR"(a\b c)"}},
      {"three backslashes before a quote", LR"(k.exe a\\\"b c)", {LR"(a\"b)", L"c"}},
      {"four backslashes before a quote", LR"(k.exe a\\\\"b c")", {LR"(a\\b c)"}},
      {"a quoted part inside a word", LR"(k.exe map" "name.xml)", {L"map name.xml"}},
      {"an empty word", LR"(k.exe "" x)", {L"", L"x"}},
      {"two quotes inside quotes give one and close", LR"(k.exe "a""b c")", {LR"(a"b)", L"c"}},
      {"three quotes outside give one", LR"(k.exe """a b)", {LR"("a)", L"b"}},
      {"four quotes outside give one and open", LR"(k.exe """"a b)", {LR"("a b)"}},
      {"an open quote runs to the end", LR"(k.exe "a b  )", {L"a b  "}},
      {"a quoted name ends at its second quote", LR"("C:\a b\k.exe"x y)", {L"x", L"y"}},
      {"an unquoted name ends at a blank", LR"(C:\a"b c\k.exe x)", {LR"(c\k.exe)", L"x"}},
      {"the name keeps its backslashes before a quote", LR"(C:\k\\" x)", {L"x"}},
      {"a quoted name without its end", LR"("C:\a b\k.exe x)", {}},
      {"a line that begins with a blank has an empty name", LR"( a b)", {L"a", L"b"}},
      {"a Cyrillic path",
       L"k.exe \"C:\\\x041A\x0430\x0440\x0442\x0430 1.xml\"",
       {L"C:\\\x041A\x0430\x0440\x0442\x0430 1.xml"}},
      {"the help switch", L"k.exe /?", {L"/?"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ks::SplitCommandLine(c.line), c.words);
    // Holds the table itself to the system, so a wrong expectation cannot pass unnoticed.
    EXPECT_EQ(SystemWords(c.line), c.words);
  }
}

// Every line of up to seven of the letters that matter, after a quoted and a plain name.
TEST(SplitCommandLine, EveryShortLineIsSplitAsTheSystemSplitsIt) {
  const wchar_t letters[] = {L'a', L' ', L'"', L'\\', L'\t'};
  // The quoted name has no blank after it, so the letters tried touch its closing quote; the plain
  // name's blank makes them start in the arguments.
  for (const std::wstring name : {L"\"C:\\a b\\k.exe\"", L"k.exe "}) {
    // Indexes into letters, counted up like the digits of a base-5 number with the lowest digit
    // first. Lengths 0 to 7 give 97,656 lines for each name.
    std::vector<std::size_t> digits;
    for (std::size_t length = 0; length <= 7; ++length) {
      digits.assign(length, 0);
      for (;;) {
        std::wstring line = name;
        for (const std::size_t d : digits)
          line += letters[d];
        ASSERT_EQ(ks::SplitCommandLine(line), SystemWords(line))
            << std::string(line.begin(), line.end());
        std::size_t i = 0;
        // Adds one with carry: {4, 0} becomes {0, 1}, and {4, 4} wraps to {0, 0} with i at length,
        // which ends this length. Testing i first keeps the index in range, also for length 0,
        // where only the bare name is tried.
        while (i < length && ++digits[i] == std::size(letters))
          digits[i++] = 0;
        if (i == length)
          break;
      }
    }
  }
}

// The error stream's bytes are those that USER32's CharToOemBuffA gave, every ANSI byte.
TEST(ErrorStreamText, EveryByteAsCharToOemBuffAGivesIt) {
  std::string ansi;
  for (int c = 1; c < 256; ++c)
    ansi += static_cast<char>(c);
  std::string oem = ansi;
  // Converts in place, which the function allows; the count is passed, so no terminator is needed.
  CharToOemBuffA(oem.data(), oem.data(), static_cast<DWORD>(oem.size()));
  EXPECT_EQ(ks::ErrorStreamText(ansi), oem);
  EXPECT_EQ(ks::ErrorStreamText(""), "");
}

// Every start against the 16-byte blocks, every length, the byte at every place or nowhere.
TEST(FindByte, FindsTheFirstAsMemchrDoes) {
  // The alignment makes start the exact offset from a 16-byte boundary. The last byte written as a
  // newline is text[160], well inside the array.
  alignas(16) char text[256];
  for (std::size_t start = 0; start < 16; ++start)
    for (std::size_t size = 0; start + size <= 160; ++size)
      for (std::size_t at = 0; at <= size; ++at) {
        std::memset(text, 'x', sizeof text);
        // When at equals size there is no newline in the range, and the expected result is null.
        if (at < size)
          text[start + at] = '\n';
        text[start + size] = '\n'; // just past the end: never found
        // A second newline at the end of the range catches a search that returns a later match.
        // With start 3, size 5 and at 2, newlines stand at 5, 7 and 8, and the answer is 5.
        if (at + 1 < size)
          text[start + size - 1] = '\n';
        const char *expected = static_cast<const char *>(std::memchr(text + start, '\n', size));
        ASSERT_EQ(ks::FindByte(text + start, size, '\n'), expected)
            << start << " " << size << " " << at;
      }
}

} // namespace

namespace {

// As NTFS compares names: ordinal, letter case folded by the simple upper case of each letter.
TEST(SamePathText, NamesCompareWithoutRegardToLetterCase) {
  // Folding goes letter by letter, so ß never equals SS, and a trailing blank counts as a
  // difference.
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"C:\\Maps\\u.bod", "c:\\MAPS\\U.BOD", true},
      {"Scène.bod", "SCÈNE.BOD", true},
      {"Карта.bod", "КАРТА.BOD", true},
      {"a.bod", "b.bod", false},
      {"straße.bod", "STRASSE.BOD", false},
      {"a.bod", "a.bod ", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ks::SamePathText(c.a, c.b), c.same) << c.a << " " << c.b;
}

} // namespace
