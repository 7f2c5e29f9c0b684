// The cases that every kind of run shares, against both programs: a run that cannot go through
// changes no file, and the generation stamp is the local time of the zone the run is in.
#include "run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace e2e;

class Common : public Kestrin {
protected:
  // The work folder's entries and bytes, but for the program itself.
  std::set<std::string> Files() const {
    std::set<std::string> files = Snapshot(Work());
    files.erase(files.lower_bound(ExeName() + ": "), files.lower_bound(ExeName() + ";"));
    return files;
  }
};

constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";

TEST_F(Common, RunThatCannotGoThroughChangesNoFile) {
  const std::string loading = "Loading file map.xml. Please wait...\n";
  const std::string created = loading + "Parse file. Please wait...\nCreate output file...\n";
  const auto cannot = [](std::string_view kind, std::string_view verb, std::string_view name,
                         std::string_view onLinux, std::string_view underWine) {
    return Report(kind,
                  "Cannot " + std::string(verb) + " file \"" + Shown(name) + "\". " +
                      Reason(onLinux, underWine) + ".",
                  Stage::Writer);
  };
  const std::string work = Work().string();
  struct Case {
    const char *name;
    std::string ini;
    std::string map;          // the bytes of map.xml
    bool mapIsFolder = false; // map.xml is a folder instead
    rlim_t fileSizeLimit = 0;
    std::string out, err;
  } cases[] = {
      {"the map path is a folder", "", "", true, 0, "\nError : file not found.\n", ""},
      {"an empty map", "", "", false, 0, loading,
       Report("EXmlError", "Bad XML in \"map.xml\" at line 1, column 1: No document element found.",
              Stage::Map)},
      {"the scene's folder is missing", "[system]\nOutFile = missing/out.bod\n", std::string(kMap),
       false, 0, created,
       cannot("EFCreateError", "create", work + "/missing/out.bod", "No such file or directory",
              "Path not found")},
      {"the preview's folder is missing", "[system]\nPreview = nowhere/map.svg\n",
       std::string(kMap), false, 0, created + "Create preview file...\n",
       cannot("EFCreateError", "create", work + "/nowhere/map.svg", "No such file or directory",
              "Path not found")},
      // Without settings every one of the 480 boxes is drawn: far more than 1 KiB. Wine reports
      // the file size limit as a general failure.
      {"the disk fills up", "", std::string(kMap), false, 1024, created,
       cannot("EWriteError", "write", work + "/map.bod", "File too large", "General failure")},
  };
  for (const Case &c : cases)
    for (const bool oldFiles : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (oldFiles ? ", old files" : ", no old files"));
      for (const char *name : {"kestrin.ini", "map.xml", "map.bod", "map.svg"})
        fs::remove_all(Work() / name);
      if (!c.ini.empty())
        Write("kestrin.ini", c.ini);
      if (c.mapIsFolder)
        fs::create_directory(Work() / "map.xml");
      else
        Write("map.xml", c.map);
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
