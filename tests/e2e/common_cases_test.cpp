// The cases that every kind of run shares, against both programs: a run that cannot go through
// changes no file, and the generation stamp is the local time of the zone the run is in.
#include "map_xml.h"
#include "run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace e2e;
using namespace maps;

// A run that fails, with old files beside it and without: its exit code and console, and every
// file as it was.
struct Failure {
  const char *name;
  std::string ini;
  std::string map;            // the bytes of map.xml
  bool mapIsFolder = false;   // map.xml is a folder instead
  bool unreadableMap = false; // map.xml may not be read
  rlim_t fileSizeLimit = 0;
  std::string out, err;
};

class Common : public Kestrin {
protected:
  // The work folder's entries and bytes, but for the program itself.
  std::set<std::string> Files() const {
    std::set<std::string> files = Snapshot(Work());
    files.erase(files.lower_bound(ExeName() + ": "), files.lower_bound(ExeName() + ";"));
    return files;
  }
  void ExpectNoFileChanged(const std::vector<Failure> &cases);
};

constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";

const std::string kLoading = "Loading file map.xml. Please wait...\n";
const std::string kParsed = kLoading + "Parse file. Please wait...\n";
const std::string kCreated = kParsed + "Create output file...\n";

void Common::ExpectNoFileChanged(const std::vector<Failure> &cases) {
  for (const Failure &c : cases)
    for (const bool oldFiles : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (oldFiles ? ", old files" : ", no old files"));
      if (c.unreadableMap && geteuid() == 0) {
        std::cout << "Left out as root, whom file permissions do not stop: " << c.name << "\n";
        continue;
      }
      for (const char *name : {"kestrin.ini", "map.xml", "map.bod", "map.svg"})
        fs::remove_all(Work() / name);
      if (!c.ini.empty())
        Write("kestrin.ini", c.ini);
      if (c.mapIsFolder)
        fs::create_directory(Work() / "map.xml");
      else
        Write("map.xml", c.map);
      if (c.unreadableMap)
        fs::permissions(Work() / "map.xml", fs::perms::none);
      if (oldFiles) {
        Write("map.bod", kOldScene);
        Write("map.svg", kOldPicture);
      }
      const std::set<std::string> before = Files();
      const Result r = Run({"map.xml"}, {.fileSizeLimit = c.fileSizeLimit});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(Files(), before);
    }
}

// The report's last line names the stage that failed: the settings (1), the map (3). The driver
// (the map's check and the first console line) and the layout (arithmetic on values that the
// settings have limited) have no failure that reaches the report.
TEST_F(Common, RunThatStopsOnItsSettingsOrItsMapChangesNoFile) {
  const std::string map(kMap);
  ExpectNoFileChanged({
      {"the map path is a folder", "", "", true, false, 0, "\nError : file not found.\n", ""},
      {"a rotation that is no number", "[system]\nTtlRotate = x\n", map, false, false, 0, kLoading,
       Report("EConvertError", "'x' is not a valid floating point value.", Stage::Settings)},
      {"a rotation with a decimal comma", "[system]\nTtlRotate = 1,5\n", map, false, false, 0,
       kLoading,
       Report("EConvertError", "'1,5' is not a valid floating point value.", Stage::Settings)},
      {"an empty rotation", "[system]\nTtlRotate = ; none\n", map, false, false, 0, kLoading,
       Report("EConvertError", "'' is not a valid floating point value.", Stage::Settings)},
      {"an empty map", "", "", false, false, 0, kLoading,
       Report("EXmlError", "Bad XML in \"map.xml\" at line 1, column 1: No document element found.",
              Stage::Map)},
      {"a map that is no XML", "", "<universe", false, false, 0, kLoading,
       Report("EXmlError",
              "Bad XML in \"map.xml\" at line 1, column 9: Error parsing start element tag.",
              Stage::Map)},
      {"a column that overflows", "", Map(Sector("2147483647", "0")), false, false, 0, kParsed,
       Report("EIntOverflow", "Integer overflow.", Stage::Map)},
      {"a map that cannot be read", "", map, false, true, 0, kLoading,
       Report("EFOpenError",
              "Cannot open file \"" + Shown(Work() / "map.xml") + "\". " +
                  Reason("Permission denied", "Access denied") + ".",
              Stage::Map)},
  });
}

// The report of a file that cannot be written names the writer (4).
TEST_F(Common, RunThatCannotGoThroughChangesNoFile) {
  const auto cannot = [](std::string_view kind, std::string_view verb, std::string_view name,
                         std::string_view onLinux, std::string_view underWine) {
    return Report(kind,
                  "Cannot " + std::string(verb) + " file \"" + Shown(name) + "\". " +
                      Reason(onLinux, underWine) + ".",
                  Stage::Writer);
  };
  const std::string work = Work().string();
  ExpectNoFileChanged({
      {"the scene's folder is missing", "[system]\nOutFile = missing/out.bod\n", std::string(kMap),
       false, false, 0, kCreated,
       cannot("EFCreateError", "create", work + "/missing/out.bod", "No such file or directory",
              "Path not found")},
      {"the preview's folder is missing", "[system]\nPreview = nowhere/map.svg\n",
       std::string(kMap), false, false, 0, kCreated + "Create preview file...\n",
       cannot("EFCreateError", "create", work + "/nowhere/map.svg", "No such file or directory",
              "Path not found")},
      // Without settings every one of the 480 boxes is drawn: far more than 1 KiB. Wine reports
      // the file size limit as a general failure.
      {"the disk fills up", "", std::string(kMap), false, false, 1024, kCreated,
       cannot("EWriteError", "write", work + "/map.bod", "File too large", "General failure")},
  });
}

// The stamp as the scene writes it, for the time t in the zone that is `east` seconds ahead of
// UTC.
std::string StampAt(std::time_t t, long east) {
  const std::time_t shifted = t + east;
  std::tm local{};
  gmtime_r(&shifted, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d-%m-%Y  %H:%M:%S", &local);
  return text;
}

TEST_F(Common, GenerationStampIsTheLocalTimeOfTheZone) {
  // Zone names come from the system's time zone data, which the Windows runtime does not read:
  // under Wine such a TZ gives UTC. Both runtimes read a three-letter name and the hours west
  // of UTC.
  const struct {
    const char *zone;
    long east; // seconds; none of the zones keeps summer time
    bool named;
  } zones[] = {
      {"Pacific/Kiritimati", 14 * 3600, true},
      {"Etc/GMT+12", -12 * 3600, true},
      {"KIT-14", 14 * 3600, false},
      {"AOE+12", -12 * 3600, false},
  };
  Write("kestrin.ini", kOneSectorIni);
  Write("map.xml", kMap);
  for (const auto &z : zones) {
    SCOPED_TRACE(z.zone);
    if (z.named && OnWindows())
      continue;
    if (z.named && !fs::exists(fs::path("/usr/share/zoneinfo") / z.zone))
      GTEST_SKIP() << "no time zone data for " << z.zone << " (Debian package tzdata)";
    const std::string zone = z.zone;
    const std::time_t before = std::time(nullptr);
    const Result r = Run({"map.xml"}, {.beforeStart = [&] { setenv("TZ", zone.c_str(), 1); }});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string scene = Read("map.bod");
    const std::string firstLine = scene.substr(0, scene.find("\r\n"));
    ASSERT_GE(firstLine.size(), kStampMask.size()) << firstLine;
    const std::string stamp = firstLine.substr(firstLine.size() - kStampMask.size());
    std::set<std::string> expected;
    for (std::time_t t = before; t <= after; ++t)
      expected.insert(StampAt(t, z.east));
    EXPECT_TRUE(expected.contains(stamp))
        << "stamp " << stamp << ", local time from " << *expected.begin() << " to "
        << *expected.rbegin() << ", UTC " << StampAt(before, 0);
    EXPECT_EQ(MaskStamp(scene), OneSectorScene("map.xml"));
  }
}

} // namespace
