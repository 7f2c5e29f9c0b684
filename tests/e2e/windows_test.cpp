// What the players of the Windows program meet: help words, paths outside the ANSI code page,
// long paths. The same cases run against the Linux program, with its rules.
#include "run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

std::string UsageText() {
  return "\n Generate 00749.BOD file for extended galaxy X2/X3. v00.14.xml \n"
         " Kestrin, the galaxy map scene maker for modders.\n\n  Use :   " +
         ExeName() + " <universe_xmap.xml>\n\n";
}

TEST_F(Kestrin, HelpWordsShowTheUsageAndVersionShowsOneLine) {
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  struct Case {
    std::string arg;
    std::string out;
  } cases[] = {
      {"-h", UsageText()},
      {"--help", UsageText()},
      {"/?", OnWindows() ? UsageText() : "\nError : file not found.\n"},
      {"--version", "Kestrin " KESTRIN_VERSION "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    const Result r = Run({c.arg});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.out.starts_with("\nError") ? 1 : 0);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.xml"}));
}

TEST_F(Kestrin, MapNamedLikeAnOptionIsReachedThroughItsFolder) {
  Write("kestrin.ini", kOneSectorIni);
  Write("--help", kMap);
  const std::string arg = OnWindows() ? ".\\--help" : "./--help";
  const Result r = Run({arg});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, DoneConsole(arg));
  EXPECT_EQ(Scene("--help.bod"), OneSectorScene(arg));
}

// Under Wine the locale's character set names the files and the locale picks the code pages:
// C.UTF-8 gives ANSI 1252, ru_RU.UTF-8 gives ANSI 1251. The program, its settings, the map and
// the scene all lie in folders whose names hold Cyrillic and accented Latin letters.
TEST_F(Kestrin, PathsOutsideTheAnsiCodePageWork) {
  struct Case {
    const char *locale;
    std::string outFile;  // on disk, UTF-8; in the settings of kestrin.exe in the ANSI code page
    std::string ansiFile; // the settings' bytes for it: ANSI, or UTF-8
    std::string shownMap; // the map's path in the console and the scene of kestrin.exe
  } cases[] = {
      {"C.UTF-8", "Dossier-é/scène.bod", "Dossier-\xE9\\sc\xE8ne.bod",
       "?????"
       "-\xE9\\map.xml"},
      // Settings saved as UTF-8 name letters that the code page lacks.
      {"C.UTF-8", "Папка-utf8/Сцена.bod", "Папка-utf8\\Сцена.bod",
       "?????"
       "-\xE9\\map.xml"},
      {"ru_RU.UTF-8", "Папка/Сцена.bod", "\xCF\xE0\xEF\xEA\xE0\\\xD1\xF6\xE5\xED\xE0.bod",
       "\xCA\xE0\xF0\xF2\xE0-?\\map.xml"},
  };
  const fs::path locales = KESTRIN_LOCALES;
  const fs::path program = Work() / "Программа-é";
  fs::create_directories(program);
  fs::rename(Work() / ExeName(), program / ExeName());
  fs::create_directories(Work() / "Карта-é");
  WriteFile(Work() / "Карта-é" / "map.xml", kMap);
  const std::string exe = OnWindows() ? "Программа-é\\" + ExeName() : "Программа-é/" + ExeName();
  const std::string map = OnWindows() ? "Карта-é\\map.xml" : "Карта-é/map.xml";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    if (OnWindows() && std::string_view(c.locale) != "C.UTF-8" && !fs::exists(locales / c.locale)) {
      ADD_FAILURE() << "no " << c.locale << " in " << locales;
      continue;
    }
    fs::create_directories(Work() / fs::path(c.outFile).parent_path());
    // Linux takes the settings and shows the paths as they are: UTF-8.
    WriteFile(program / "kestrin.ini", "[system]\nGalaxy = 1, 1\nOutFile = " +
                                           (OnWindows() ? c.ansiFile : c.outFile) + "\n");
    // A Wine server keeps the code pages it started with, so another locale than the suite's
    // C.UTF-8 has a prefix and a server of its own.
    const fs::path prefix = fs::path(WineLauncher()).parent_path().parent_path() /
                            "build-windows" / ("wine-" + std::string(c.locale));
    const Result r = Run({map}, {.exe = exe, .beforeStart = [&] {
                                   setenv("KESTRIN_WINE_LOCALE", c.locale, 1);
                                   setenv("LOCPATH", locales.c_str(), 1);
                                   if (std::string_view(c.locale) != "C.UTF-8")
                                     setenv("KESTRIN_WINEPREFIX", prefix.c_str(), 1);
                                 }});
    const std::string shownMap = OnWindows() ? c.shownMap : map;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DoneConsole(shownMap));
    EXPECT_EQ(MaskStamp(ReadFile(Work() / c.outFile)), OneSectorScene(shownMap));
  }
}

// Windows limits a plain path to 260 characters; the program asks for longer ones. The scene
// of the second case lies a few characters under the limit, its temporary file beyond it.
TEST_F(Kestrin, LongPathsWork) {
  const std::string part(60, 'd');
  struct Case {
    const char *name;
    fs::path folder;
  } cases[] = {
      {"over 260", fs::path(part) / part / part / part / part},
      {"scene under 260, its temporary file over", ""},
  };
  // Shown(Work() / folder / "m.bod") is 255 characters long.
  const std::size_t room = 255 - Shown(Work() / "x" / "m.bod").size() + 1;
  cases[1].folder = std::string(room, 'e');
  ASSERT_EQ(Shown(Work() / cases[1].folder / "m.bod").size(), 255u);
  Write("kestrin.ini", kOneSectorIni);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(Work() / c.folder);
    WriteFile(Work() / c.folder / "m.xml", kMap);
    std::string arg = (c.folder / "m.xml").string();
    if (OnWindows())
      std::replace(arg.begin(), arg.end(), '/', '\\');
    const Result r = Run({arg});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, DoneConsole(arg));
    EXPECT_EQ(MaskStamp(ReadFile(Work() / c.folder / "m.bod")), OneSectorScene(arg));
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Work() / c.folder))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"m.bod", "m.xml"}));
  }
}

} // namespace
