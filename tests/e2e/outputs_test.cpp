// Where the outputs may go: never over a file the run reads, never both to one file, with the
// old file's mode and owner, and through links (dangling ones and ones into another disk).
#include "run.h"
#include "small_disk.h"
#include "windows_files.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;

// Bytes that no run writes, so a picture that still equals them was left alone.
constexpr std::string_view kOldPicture = "<svg>an older picture</svg>\n";

// The added lines go straight after the one-sector settings, so every line passed in brings its
// own newline. An empty argument gives the plain one-sector settings.
std::string Settings(const std::string &lines) {
  return std::string(kOneSectorIni) + lines;
}

// The console of a run that stops when the files are to be replaced.
std::string UpToReplace(const std::string &mapArg, bool preview) {
  // The refusals come after both outputs are prepared, so the picture's line is there whenever a
  // picture is set, even if it is the scene that is refused. The missing "Done." shows that the
  // run stopped at the replacement.
  return "Loading file " + mapArg + ". Please wait...\nParse file. Please wait...\n" +
         "Create output file...\n" + (preview ? "Create preview file...\n" : "");
}

// Asks about the path itself and not a link's target. A path that cannot be read gives octal
// 01000000, which lies outside the mask 07777 and so can equal no real mode.
unsigned Mode(const fs::path &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

class Outputs : public Kestrin {
protected:
  // For a run as nobody: the map, settings that send the scene to drop/u.bod, an old scene there,
  // drop and the scene nobody's, in a work folder that nobody may reach.
  void GiveNobodyAnOldScene();

  // Every entry under a folder: links with their targets, files with their mode and bytes.
  std::set<std::string> Snapshot(const fs::path &folder = {}) const {
    // An empty folder argument means the whole work folder. The set sorts the entries, so the
    // order in which the system lists a folder does not matter when two snapshots are compared.
    std::set<std::string> entries;
    Add(Work() / folder, "", entries);
    return entries;
  }

  // Links are not followed: a link loop is an entry like any other.
  static void Add(const fs::path &folder, const std::string &prefix,
                  std::set<std::string> &entries) {
    // The prefix makes nested names relative to the folder first asked for, such as "sub/u.bod".
    // An empty folder still gives its own "sub/" entry, so its loss would show.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      const fs::path &path = entry.path();
      const std::string name = prefix + path.filename().string();
      const fs::file_status status = fs::symlink_status(path);
      // Following links would not do here: the cases make a link "linked" to ".", through which
      // the walk would enter the same folder again and again.
      if (fs::is_symlink(status)) {
        entries.insert(name + " -> " + fs::read_symlink(path).string());
      } else if (fs::is_directory(status)) {
        entries.insert(name + "/");
        Add(path, name + "/", entries);
      } else {
        // The mode is printed in decimal: a map of mode 0644 appears as "map.xml 420: " and then
        // its bytes. That is worth knowing when reading the output of a failed comparison.
        entries.insert(name + " " + std::to_string(Mode(path)) + ": " + ReadFile(path));
      }
    }
  }

  std::string Full(const std::string &name) const { return Shown(Work() / name); }

  using Links = std::vector<std::pair<std::string, std::string>>; // name, target

  // Links are made in the order given, so the folder of a link must exist by its turn. Removing a
  // name first drops the link of an earlier case and leaves its target alone. A target need not
  // exist, and a relative one counts from the folder that holds the link.
  void MakeLinks(const Links &links) const {
    for (const auto &[name, target] : links) {
      fs::remove(Work() / name);
      fs::create_symlink(target, Work() / name);
    }
  }

  // Each link is still a link to its target.
  void ExpectLinks(const Links &links) const {
    // The assertion comes first because read_symlink throws on anything that is not a link. When
    // it fails it leaves only this helper; the calling test goes on.
    for (const auto &[name, target] : links) {
      ASSERT_TRUE(fs::is_symlink(Work() / name)) << name;
      EXPECT_EQ(fs::read_symlink(Work() / name), target);
    }
  }

  // The short name that Windows gives the folder "longfoldername" in the work folder.
  std::string ShortFolder() const { return ShortName("longfoldername", true); }

  // The short name that Windows gives a new file or folder of that name in the work folder; it is
  // made for the question and goes again.
  std::string ShortName(const std::string &longName, bool folder = false) const {
    if (!OnWindows())
      return "";
    if (folder)
      fs::create_directory(Work() / longName);
    else
      Write(longName, "");
    std::string name = WindowsFiles(Work(), {"short", longName});
    fs::remove(Work() / longName);
    return name.ends_with("\n") ? name.substr(0, name.size() - 1) : name;
  }

  // The settings and the expected messages then both use the separator of the system under test.
  static std::string Native(std::string path) {
    if (OnWindows())
      std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  // Everything but the program goes.
  void Clear() const {
    // The paths are gathered first because removing entries while a directory_iterator walks the
    // folder may or may not change what it still returns.
    std::vector<fs::path> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(Work()))
      if (entry.path().filename() != ExeName())
        entries.push_back(entry.path());
    // A link is removed as a link: "linked", which points to the work folder itself, does not take
    // the program with it.
    for (const fs::path &entry : entries)
      fs::remove_all(entry);
  }
};

// Each case starts from an empty folder with one map, so a clash can come only from the settings
// or, without settings, from the default scene path: the map u.bod gives the scene u.bod.
TEST_F(Outputs, OutputThatIsAFileTheRunReadsIsRefusedAndChangesNothing) {
  struct Case {
    const char *name;
    std::string mapArg;
    std::string settings; // empty: no settings file
    std::string clash;    // the output's path as the settings give it
    bool preview;
    bool windowsOnly = false;
  } cases[] = {
      {"scene over the map", "map.xml", Settings("OutFile = map.xml\n"), "map.xml", false},
      {"default scene path of a map named .bod", "u.bod", "", "u.bod", false},
      {"picture over the map", "map.xml", Settings("Preview = map.xml\n"), "map.xml", true},
      {"picture over the settings file", "map.xml", Settings("Preview = kestrin.ini\n"),
       "kestrin.ini", true},
      {"scene over the program", "map.xml", Settings("OutFile = " + ExeName() + "\n"), ExeName(),
       false},
      {"scene through a link to the map", "map.xml", Settings("OutFile = link.bod\n"), "link.bod",
       false},
      {"scene to a second name of the map", "map.xml", Settings("OutFile = twin.bod\n"), "twin.bod",
       false},
      {"map named in other letter case", "MAP.XML", Settings("OutFile = map.xml\n"), "map.xml",
       false, true},
      {"picture over the settings file in other letter case", "map.xml",
       Settings("Preview = KESTRIN.INI\n"), "KESTRIN.INI", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.windowsOnly && !OnWindows())
      continue;
    Clear();
    // Only u.bod is another file on the disk. For the argument MAP.XML the file is still written
    // as map.xml, which is what makes that case one of letter case.
    const std::string map = c.mapArg == "u.bod" ? "u.bod" : "map.xml";
    Write(map, kMap);
    if (!c.settings.empty())
      Write("kestrin.ini", c.settings);
    // Both names exist in every case, used or not. The symbolic link can be resolved to the map's
    // path, but the hard link is a path of its own: only the identity of the file shows that
    // twin.bod is the map.
    fs::create_symlink(map, Work() / "link.bod");
    fs::create_hard_link(Work() / map, Work() / "twin.bod");
    const std::set<std::string> before = Snapshot();
    const Result r = Run({c.mapArg});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, UpToReplace(c.mapArg, c.preview));
    EXPECT_EQ(r.err,
              Report("EFCreateError",
                     "Cannot create file \"" + Full(c.clash) + "\". The run reads this file.",
                     Stage::Writer));
    // Besides the map's bytes this covers the settings, the program, both links and any temporary
    // file, since the console shows that the run had got as far as creating its outputs.
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(Outputs, SceneAndPictureThatAreOneFileAreRefusedAndChangeNothing) {
  struct Case {
    const char *name;
    std::string outFile;
    std::string preview;
    std::string oldScene; // the file that exists beforehand, if any
    std::string shown;    // the picture's path in the message, as a full path gives it
    bool windowsOnly = false;
    bool posixOnly = false;
  } cases[] = {
      {"the same name, neither file there yet", "u.bod", "u.bod", "", "u.bod"},
      {"other spellings, neither file there yet", "./u.bod", "sub/../u.bod", "",
       OnWindows() ? "u.bod" : "sub/../u.bod"},
      {"a second name of the old scene", "u.bod", "twin.bod", "u.bod", "twin.bod"},
      {"a link to the scene file that is not there yet", "u.bod", "link.bod", "", "link.bod", false,
       true},
      {"other letter case, neither file there yet", "U.BOD", "u.bod", "", "u.bod", true},
      {"other letter case, the old scene there", "U.BOD", "u.bod", "U.BOD", "u.bod", true},
      // The folder's identity decides, however the path names it.
      {"a linked folder, neither file there yet", "u.bod", Native("linked/u.bod"), "",
       Native("linked/u.bod")},
      {"the \\\\?\\ form of the full path", "u.bod", "\\\\?\\" + Full("u.bod"), "",
       "\\\\?\\" + Full("u.bod"), true},
      {"the \\\\.\\ form of the full path", "u.bod", "\\\\.\\" + Full("u.bod"), "",
       "\\\\.\\" + Full("u.bod"), true},
      {"a trailing dot, which no Windows name keeps", "u.bod", "u.bod.", "", "u.bod", true},
      {"a short (8.3) folder name", "longfoldername\\u.bod", ShortFolder() + "\\u.bod", "",
       ShortFolder() + "\\u.bod", true},
      {"the short (8.3) name of a new scene", "scene-long-name.bod",
       ShortName("scene-long-name.bod"), "", ShortName("scene-long-name.bod"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.windowsOnly && !OnWindows()) || (c.posixOnly && OnWindows()))
      continue;
    Clear();
    Write("map.xml", kMap);
    Write("kestrin.ini", Settings("OutFile = " + c.outFile + "\nPreview = " + c.preview + "\n"));
    fs::create_directory(Work() / "sub");
    fs::create_directory(Work() / "longfoldername");
    fs::create_directory_symlink(".", Work() / "linked");
    if (!c.oldScene.empty()) {
      Write(c.oldScene, kOldScene);
      fs::create_hard_link(Work() / c.oldScene, Work() / "twin.bod");
    }
    fs::create_symlink("u.bod", Work() / "link.bod");
    const std::set<std::string> before = Snapshot();
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, UpToReplace("map.xml", true));
    const std::string shown = c.shown.starts_with("\\\\") ? c.shown : Full(c.shown);
    EXPECT_EQ(r.err, Report("EFCreateError",
                            "Cannot create file \"" + shown +
                                "\". The run writes another file to this path.",
                            Stage::Writer));
    EXPECT_EQ(Snapshot(), before);
  }
}

// The umasks are chosen so that a wrong source of the mode shows. If the umask applied to a
// replaced file, 0755 under 077 would become 0700 and 0664 under 022 would become 0644. New files
// start from 0666: less 022 that is 0644, less 002 it is 0664.
TEST_F(Outputs, ReplacedFilesKeepTheirModeAndOwnerAndNewFilesFollowTheUmask) {
  if (OnWindows())
    GTEST_SKIP() << "Windows files have no POSIX mode or owner";
  Write("map.xml", kMap);
  Write("kestrin.ini", Settings("Preview = map.svg\n"));
  struct Case {
    const char *name;
    unsigned oldMode; // 0: no old files
    mode_t umask;
    unsigned newMode;
  } cases[] = {
      {"owner only", 0600, 022, 0600},        {"group may read", 0640, 022, 0640},
      {"group may write", 0664, 022, 0664},   {"executable", 0755, 077, 0755},
      {"new files, umask 022", 0, 022, 0644}, {"new files, umask 002", 0, 002, 0664},
  };
  // Only root may give a file to another owner, so without root the test checks the modes alone.
  const bool root = geteuid() == 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Work() / "map.bod");
    fs::remove(Work() / "map.svg");
    if (c.oldMode != 0) {
      Write("map.bod", kOldScene);
      Write("map.svg", kOldPicture);
      for (const char *name : {"map.bod", "map.svg"}) {
        ASSERT_EQ(chmod((Work() / name).c_str(), c.oldMode), 0);
        if (root)
          ASSERT_EQ(chown((Work() / name).c_str(), 1234, 5678), 0);
      }
    }
    // The umask is set just before the program starts, after the old files have been made with
    // their own modes.
    const Result r = Run({"map.xml"}, {.beforeStart = [&] { umask(c.umask); }});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
    for (const char *name : {"map.bod", "map.svg"}) {
      SCOPED_TRACE(name);
      struct stat info {};
      ASSERT_EQ(stat((Work() / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.newMode);
      // New files have no earlier owner to keep, so the owner is compared only where old files
      // were there.
      if (root && c.oldMode != 0) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 5678u);
      }
    }
  }
}

// As cp -p: the new scene takes the old one's mode with its set-id and sticky bits, and drops the
// set-id bits where the old owner cannot be given.
TEST_F(Outputs, NewSceneKeepsTheSpecialBitsThatTheOwnerAllows) {
  if (OnWindows())
    GTEST_SKIP() << "Windows files have no POSIX mode; the fault shim is for the Linux program";
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may give a file the set-id bits of another owner";
  struct Case {
    const char *faults;
    unsigned mode;
  } cases[] = {{"", 07750}, {"fchown:1:EPERM", 01750}};
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.faults);
    Write("map.bod", kOldScene);
    ASSERT_EQ(chmod((Work() / "map.bod").c_str(), 07750), 0);
    const Result r = Run({"map.xml"}, {.faults = c.faults});
    EXPECT_EQ(r.exitCode, 0);
    struct stat info {};
    ASSERT_EQ(stat((Work() / "map.bod").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  }
}

TEST_F(Outputs, ReadOnlySceneOrPictureIsRefusedAndChangesNothing) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX modes; the read-only attribute of Windows has its own case";
  Write("map.xml", kMap);
  Write("kestrin.ini", Settings("Preview = map.svg\n"));
  // Root may replace a read-only file; the refusal is then shown by a run as nobody.
  const bool root = geteuid() == 0;
  // The usual number of the user nobody on Linux, used for the group as well.
  const uid_t nobody = 65534;
  if (root) {
    // Mode 0711 on the outer folder lets nobody pass through to the work folder, which is then
    // open to all. The refusal can therefore come only from the read-only file, not from a folder
    // that nobody may not enter or write.
    fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(Work(), fs::perms::all);
  }
  for (const std::string readOnly : {"map.bod", "map.svg"}) {
    SCOPED_TRACE(readOnly);
    Write("map.bod", kOldScene);
    Write("map.svg", kOldPicture);
    for (const char *name : {"map.bod", "map.svg"}) {
      // One side of the comparison is a std::string, so the text is compared and not the pointers.
      // Exactly one of the two files becomes read-only in each round.
      ASSERT_EQ(chmod((Work() / name).c_str(), name == readOnly ? 0444 : 0644), 0);
      if (root)
        ASSERT_EQ(chown((Work() / name).c_str(), nobody, nobody), 0);
    }
    // The run as root does replace the file and carries the mode 0444 over to the new one. The old
    // bytes are then written back, so that the run as nobody starts from the old files again.
    if (root) {
      const Result r = Run({"map.xml"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Mode(Work() / readOnly), 0444u);
      Write("map.bod", kOldScene);
      Write("map.svg", kOldPicture);
    }
    const std::set<std::string> before = Snapshot();
    // Without root the hook does nothing and the test's own user meets the refusal. If the user
    // cannot be changed, status 126 fails the check for 1 instead of passing a run as root off as
    // one as nobody.
    const Result r = Run({"map.xml"}, {.beforeStart = [&] {
                           if (root && (setgid(nobody) != 0 || setuid(nobody) != 0))
                             _exit(126);
                         }});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, UpToReplace("map.xml", true));
    EXPECT_EQ(r.err, Report("EFCreateError",
                            "Cannot create file \"" + Full(readOnly) + "\". Permission denied.",
                            Stage::Writer));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(Outputs, DanglingSceneLinkCreatesItsTargetAndStaysALink) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX links; Wine shows a dangling link as no file at all";
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directory(Work() / "game");
  fs::create_directory(Work() / "links");
  // The chain resolves step by step: map.bod leads to links/a.bod, whose target b.bod counts from
  // links and gives links/b.bod, and from there ../game/00749.bod gives game/00749.bod. Resolving
  // every target from the work folder would look for b.bod in the wrong place.
  struct Case {
    const char *name;
    Links links;
  } cases[] = {
      {"one link into a folder", {{"map.bod", "game/00749.bod"}}},
      {"a chain, relative to each link's folder",
       {{"map.bod", "links/a.bod"},
        {"links/a.bod", "b.bod"},
        {"links/b.bod", "../game/00749.bod"}}},
      {"an absolute target", {{"map.bod", (Work() / "game/00749.bod").string()}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has created the target; without this the link would no longer be dangling.
    fs::remove(Work() / "game/00749.bod");
    MakeLinks(c.links);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, DoneConsole("map.xml"));
    EXPECT_EQ(Scene("game/00749.bod"), OneSectorScene("map.xml"));
    // There is no old file to take a mode from, so this is the 0666 of a new file under a umask of
    // 022.
    EXPECT_EQ(Mode(Work() / "game/00749.bod"), 0644u);
    ExpectLinks(c.links);
    // A single entry means that no temporary file stayed beside the target. Once the links are
    // gone, the checks below show the same for the folders that the links lay in.
    EXPECT_EQ(Snapshot("game").size(), 1u);
    for (const auto &[name, target] : c.links)
      fs::remove(Work() / name);
    EXPECT_TRUE(fs::is_empty(Work() / "links"));
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"game", ExeName(), "kestrin.ini", "links", "map.xml"}));
  }
}

// On Windows too: a rename there would replace the link itself. Wine shows a POSIX link as a
// link; it makes no link of its own (CreateSymbolicLinkW does nothing there) and shows a link to
// nothing as no file, so the dangling link of Windows cannot be reached under Wine.
TEST_F(Outputs, SceneLinkToAnExistingFileReplacesThatFileAndStaysALink) {
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directory(Work() / "game");
  // In the second case map.bod leads to links/a.bod, links is itself a link to game, and
  // game/a.bod leads to 00749.bod beside it, so the scene ends at game/00749.bod. The last link is
  // named through the real folder, so it can still be removed after links is gone.
  struct Case {
    const char *name;
    Links links;
  } cases[] = {
      {"a link into a folder", {{"map.bod", "game/00749.bod"}}},
      {"a chain through a linked folder",
       {{"map.bod", "links/a.bod"}, {"links", "game"}, {"game/a.bod", "00749.bod"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Work() / "game/00749.bod", kOldScene);
    MakeLinks(c.links);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, DoneConsole("map.xml"));
    EXPECT_EQ(Scene("game/00749.bod"), OneSectorScene("map.xml"));
    ExpectLinks(c.links);
    for (const auto &[name, target] : c.links)
      fs::remove(Work() / name);
    EXPECT_EQ(Listing(), (std::set<std::string>{"game", ExeName(), "kestrin.ini", "map.xml"}));
    EXPECT_EQ(Snapshot("game").size(), 1u);
  }
}

TEST_F(Outputs, SceneLinkLoopIsRefusedAndChangesNothing) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX links";
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  // The two links point at each other, so following map.bod reaches no file. The message is the
  // system's own text for ELOOP.
  fs::create_symlink("loop.bod", Work() / "map.bod");
  fs::create_symlink("map.bod", Work() / "loop.bod");
  const std::set<std::string> before = Snapshot();
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, UpToReplace("map.xml", false));
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Full("map.bod") +
                              "\". Too many levels of symbolic links.",
                          Stage::Writer));
  EXPECT_EQ(Snapshot(), before);
}

// The temporary file must lie beside the target, or the rename would cross disks.
TEST_F(Outputs, SceneLinkIntoAnotherDiskIsWrittenThere) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX links and mounts";
  // The disk lies beside the work folder, so the listing of the work folder does not show it.
  const fs::path disk = Root() / "disk";
  SmallDisk mounted(disk, "size=1m");
  if (!mounted.Mounted())
    GTEST_SKIP() << "this machine lets no test mount a tmpfs: " << mounted.Why();
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  fs::create_directory(disk / "game");
  fs::create_symlink(disk / "game/00749.bod", Work() / "map.bod");
  for (const bool old : {true, false}) {
    SCOPED_TRACE(old ? "old scene there" : "no old scene");
    // In the second round this takes away the scene of the first, and the link dangles.
    fs::remove(disk / "game/00749.bod");
    if (old)
      WriteFile(disk / "game/00749.bod", kOldScene);
    const Result r = Run({"map.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MaskStamp(ReadFile(disk / "game/00749.bod")), OneSectorScene("map.xml"));
    EXPECT_TRUE(fs::is_symlink(Work() / "map.bod"));
    // The target's folder is checked here and the link's folder just below, so a temporary file
    // left on either disk is found.
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(disk / "game"))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"00749.bod"}));
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
  }
}

// A run as nobody, which root's files and folders refuse what the system refuses.
constexpr uid_t kNobody = 65534;

// The group goes first: once the user is no longer root, the process may not change its group. A
// failure ends it with 126, a status that no case expects.
void BecomeNobody() {
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
    _exit(126);
}

void Outputs::GiveNobodyAnOldScene() {
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(Work(), fs::perms::all);
  Write("map.xml", kMap);
  Write("kestrin.ini", Settings("OutFile = drop/u.bod\n"));
  fs::create_directory(Work() / "drop");
  Write("drop/u.bod", kOldScene);
  ASSERT_EQ(chown((Work() / "drop/u.bod").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown((Work() / "drop").c_str(), kNobody, kNobody), 0);
}

// In a sticky folder (as /tmp) only the owner of a file or of the folder may rename over the file
// or remove a name of it: a second name of another user's scene could never be removed again.
TEST_F(Outputs, SceneInAStickyFolderIsReplacedOnlyWhereTheRunMayRemoveItsNames) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX owners";
  if (geteuid() != 0)
    GTEST_SKIP() << "the case needs root, to give the files to two users";
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  // One matching owner is enough. With root owning both scene and folder, nobody may do nothing
  // and the run is refused; with nobody owning either of them, the replacement goes through.
  struct Case {
    const char *name;
    uid_t sceneOwner;
    uid_t folderOwner;
    bool replaced;
  } cases[] = {
      {"root's scene in root's folder", 0, 0, false},
      {"nobody's scene in root's folder", kNobody, 0, true},
      {"root's scene in nobody's folder", 0, kNobody, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write("map.bod", kOldScene);
    // The scene is writable for everyone, so the mode of the file is no obstacle and the sticky
    // bit alone decides. That also shows in the message: "Operation not permitted" here,
    // "Permission denied" for a read-only file.
    ASSERT_EQ(chmod((Work() / "map.bod").c_str(), 0666), 0);
    ASSERT_EQ(chown((Work() / "map.bod").c_str(), c.sceneOwner, c.sceneOwner), 0);
    ASSERT_EQ(chown(Work().c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(Work().c_str(), 01777), 0);
    const std::set<std::string> before = Snapshot();
    const Result r = Run({"map.xml"}, {.beforeStart = BecomeNobody});
    if (c.replaced) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, UpToReplace("map.xml", false));
      EXPECT_EQ(r.err,
                Report("EFCreateError",
                       "Cannot create file \"" + Full("map.bod") + "\". Operation not permitted.",
                       Stage::Writer));
      EXPECT_EQ(Snapshot(), before);
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
  }
}

// A folder that the user may write and search but not read (mode 0333) gives no lock on it: the
// run would replace files there without taking turns, so it refuses, and says why.
TEST_F(Outputs, FolderThatCannotBeOpenedForItsTurnIsRefusedAndChangesNothing) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX modes";
  if (geteuid() != 0)
    GTEST_SKIP() << "the case needs root, to run as another user than the folder's reader";
  GiveNobodyAnOldScene();
  ASSERT_EQ(chmod((Work() / "drop").c_str(), 0333), 0);
  const std::set<std::string> before = Snapshot();
  const Result r = Run({"map.xml"}, {.beforeStart = BecomeNobody});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, UpToReplace("map.xml", false));
  EXPECT_EQ(r.err, Report("EFCreateError",
                          "Cannot create file \"" + Full("drop/u.bod") +
                              "\". The run may not open its folder, where runs take turns to "
                              "replace files (Permission denied).",
                          Stage::Writer));
  EXPECT_EQ(Snapshot(), before);
  // A device there is written in place, which needs no turn.
  ASSERT_EQ(mknod((Work() / "drop/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(chmod((Work() / "drop/null").c_str(), 0666), 0);
  Write("kestrin.ini", Settings("OutFile = drop/null\n"));
  const Result device = Run({"map.xml"}, {.beforeStart = BecomeNobody});
  EXPECT_EQ(device.exitCode, 0) << device.err;
}

// Every extended attribute of a file by name, with its value; empty where the file system keeps
// none.
std::map<std::string, std::string> Attributes(const fs::path &path) {
  std::map<std::string, std::string> attributes;
  // 64 KiB is the most that Linux allows for a list of names and for one value, so no call has to
  // be repeated with a larger buffer.
  std::string names(65536, '\0');
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  // The list holds names one after another, each ended by a zero byte. For "user.a" and "user.b"
  // the size is 14: the first zero is at 6, so the next name starts at 7; the second is at 13, so
  // the position becomes 14 and the loop ends. A failure or an empty list never enters it.
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);
       at = names.find('\0', at) + 1) {
    const char *name = names.c_str() + at;
    std::string value(65536, '\0');
    const ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
    // Values may hold zero bytes, as a binary ACL does, so the length comes from the call. A value
    // that cannot be read is kept as an empty one.
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    attributes[name] = value;
  }
  return attributes;
}

// As cp -p --preserve=all: the ACL comes along with the mode, so that neither the user it names
// loses access nor the group gains what the ACL's mask allows; so do the other attributes.
TEST_F(Outputs, ReplacedFilesKeepTheirAclAndExtendedAttributes) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX ACLs and extended attributes";
  Write("map.xml", kMap);
  Write("kestrin.ini", Settings("Preview = map.svg\n"));
  Write("map.bod", kOldScene);
  Write("map.svg", kOldPicture);
  for (const char *name : {"map.bod", "map.svg"}) {
    const fs::path path = Work() / name;
    // The mode must be set before the ACL, because chmod on a file with an ACL changes the ACL's
    // mask. Adding rw- for nobody then widens the mask from r-- to rw-, which turns the shown mode
    // 0640 into 0660 while the group's own entry stays r--.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string acl = "setfacl -m u:nobody:rw- '" + path.string() + "'";
    // The 15 counts the characters of the text without its ending zero byte.
    if (std::system(acl.c_str()) != 0 ||
        setxattr(path.c_str(), "user.note", "from the modder", 15, 0) != 0)
      GTEST_SKIP() << "this file system keeps no ACL or no user attributes (or setfacl is missing)";
  }
  // Both files were given the same mode, ACL and note, so one map serves as the expected value for
  // both.
  const std::map<std::string, std::string> before = Attributes(Work() / "map.bod");
  ASSERT_EQ(before.count("system.posix_acl_access"), 1u);
  ASSERT_EQ(Mode(Work() / "map.bod"), 0660u); // the group's bits show the ACL's mask
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  for (const char *name : {"map.bod", "map.svg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Attributes(Work() / name), before);
    EXPECT_EQ(Mode(Work() / name), 0660u);
  }
}

// An attribute that the user may not set is left out, as cp --preserve=all leaves it, and the
// file is replaced with the others: a file capability (security.capability), which only a
// process that may give capabilities sets. Only the ACL refuses the file.
TEST_F(Outputs, AttributeThatTheUserMayNotSetIsLeftOutAndTheFileIsReplaced) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX extended attributes";
  if (geteuid() != 0)
    GTEST_SKIP() << "the case needs root, to give a file a capability and run as another user";
  GiveNobodyAnOldScene();
  const std::string path = (Work() / "drop/u.bod").string();
  // A capability set of version 2 that grants nothing; chown drops capabilities, so it comes last.
  const char capability[20] = {0, 0, 0, 2};
  if (setxattr(path.c_str(), "user.note", "from the modder", 15, 0) != 0 ||
      setxattr(path.c_str(), "security.capability", capability, sizeof capability, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes or no capabilities";
  ASSERT_EQ(Attributes(path).size(), 2u);
  const Result r = Run({"map.xml"}, {.beforeStart = BecomeNobody});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Scene("drop/u.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Attributes(path),
            (std::map<std::string, std::string>{{"user.note", "from the modder"}}));
}

// A replaced file has exactly the old file's access: a folder's default ACL, which a new file
// takes, adds no entry to it.
TEST_F(Outputs, ReplacedFileTakesNoEntryOfTheFoldersDefaultAcl) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX ACLs";
  Write("map.xml", kMap);
  fs::create_directory(Work() / "game");
  Write("kestrin.ini", Settings("OutFile = game/u.bod\nPreview = game/u.svg\n"));
  Write("game/u.bod", kOldScene);
  ASSERT_EQ(chmod((Work() / "game/u.bod").c_str(), 0640), 0);
  const std::string acl = "setfacl -d -m u:nobody:rwx '" + (Work() / "game").string() + "'";
  if (std::system(acl.c_str()) != 0)
    GTEST_SKIP() << "this file system keeps no ACL (or setfacl is missing)";
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Scene("game/u.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Attributes(Work() / "game/u.bod").count("system.posix_acl_access"), 0u);
  EXPECT_EQ(Mode(Work() / "game/u.bod"), 0640u);
  // A new file takes the default ACL, as any new file there does.
  EXPECT_EQ(Attributes(Work() / "game/u.svg").count("system.posix_acl_access"), 1u);
}

// More names of extended attributes than the system lists at once (64 KiB): the ACL among them
// could not be copied, so the file is refused rather than lose it.
TEST_F(Outputs, FileWithMoreAttributesThanTheSystemListsIsRefusedAndChangesNothing) {
  if (OnWindows())
    GTEST_SKIP() << "POSIX extended attributes";
  const fs::path disk = Root() / "disk";
  SmallDisk mounted(disk, "size=4m");
  if (!mounted.Mounted())
    GTEST_SKIP() << "this machine lets no test mount a tmpfs: " << mounted.Why();
  Write("map.xml", kMap);
  Write("kestrin.ini", Settings("OutFile = " + (disk / "u.bod").string() + "\n"));
  WriteFile(disk / "u.bod", kOldScene);
  const std::string path = (disk / "u.bod").string();
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  if (std::system(("setfacl -m u:nobody:rw- '" + path + "'").c_str()) != 0)
    GTEST_SKIP() << "this tmpfs keeps no ACL (or setfacl is missing)";
  for (int i = 0; i < 400; ++i)
    if (setxattr(path.c_str(), ("user." + std::string(160, 'a') + std::to_string(i)).c_str(), "x",
                 1, 0) != 0)
      GTEST_SKIP() << "this tmpfs keeps no user attributes";
  char names[16];
  ASSERT_EQ(listxattr(path.c_str(), names, sizeof names), -1);
  const std::set<std::string> before = e2e::Snapshot(disk);
  const Result r = Run({"map.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            Report("EFCreateError", "Cannot create file \"" + path + "\". Argument list too long.",
                   Stage::Writer));
  EXPECT_EQ(e2e::Snapshot(disk), before);
  EXPECT_EQ(Mode(disk / "u.bod"), 0660u);
}

// The suite's file system that folds letter case (folding_fs.cpp), mounted at a folder for as
// long as this lives; the kernel here may have no case-folding folders of its own. options are
// the file system's (--inode-per-name, --keep-case).
class FoldingDisk {
public:
  FoldingDisk(const fs::path &backing, const fs::path &at,
              const std::vector<std::string> &options = {})
      : at_(at) {
    const std::string program = EnvPath("KESTRIN_FOLDING_FS");
    if (program.empty()) {
      why_ = "the suite was built without libfuse3 or ICU (KESTRIN_FOLDING_FS is not set)";
      return;
    }
    fs::create_directories(backing);
    fs::create_directories(at);
    struct stat before {};
    stat(at.c_str(), &before);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<std::string> words{program};
      words.insert(words.end(), options.begin(), options.end());
      words.insert(words.end(), {backing.string(), at.string()});
      std::vector<char *> argv;
      for (std::string &word : words)
        argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    for (int tries = 0; tries < 1000 && !mounted_; ++tries) {
      struct stat now {};
      mounted_ = stat(at.c_str(), &now) == 0 && now.st_dev != before.st_dev;
      if (!mounted_ && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!mounted_)
      why_ = "the FUSE file system did not mount (no /dev/fuse, or no right to mount)";
  }
  FoldingDisk(const FoldingDisk &) = delete;
  FoldingDisk &operator=(const FoldingDisk &) = delete;
  ~FoldingDisk() {
    if (mounted_)
      umount2(at_.c_str(), MNT_DETACH);
    if (pid_ > 0) {
      Watchdog watchdog(pid_, kRunBoundSeconds);
      kill(pid_, SIGTERM);
      WaitBounded(pid_, watchdog);
    }
  }
  bool Mounted() const { return mounted_; }
  const std::string &Why() const { return why_; }

private:
  fs::path at_;
  // Greater than 0 only while there is a child that the destructor must end and collect.
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string why_;
};

// Where names fold, two spellings of one new file are one file: the picture would take the
// scene's place. Where they do not, they are two files. The file system folds them as ext4's
// case-folding folders do, letters outside ASCII too.
TEST_F(Outputs, NamesThatTheFileSystemFoldsToOneAreOneFileEvenBeforeTheyExist) {
  if (OnWindows())
    GTEST_SKIP() << "Wine folds the letter case of every name itself; the Windows cases are in "
                    "SceneAndPictureThatAreOneFileAreRefusedAndChangeNothing";
  const fs::path disk = Root() / "folding";
  FoldingDisk mounted(Root() / "backing", disk);
  if (!mounted.Mounted())
    GTEST_SKIP() << mounted.Why();
  Write("map.xml", kMap);
  struct Case {
    const char *name;
    fs::path folder;
    std::string scene;
    std::string picture;
    std::string old; // a file there beforehand
    bool refused;
  } cases[] = {
      {"other letter case, neither file there yet", disk, "U.BOD", "u.bod", "", true},
      {"other letter case, the scene there", disk, "U.BOD", "u.bod", "U.BOD", true},
      {"two names", disk, "U.BOD", "u.svg", "", false},
      // The probe's hidden name must not be longer than the file system takes.
      {"long names in other letter case", disk, std::string(240, 'A') + ".BOD",
       std::string(240, 'a') + ".bod", "", true},
      {"long names in other letter case, the scene there", disk, std::string(240, 'A') + ".BOD",
       std::string(240, 'a') + ".bod", std::string(240, 'A') + ".BOD", true},
      {"long names where names do not fold", Work() / "sub", std::string(240, 'A') + ".BOD",
       std::string(240, 'a') + ".bod", "", false},
      {"other letter case where names do not fold", Work() / "sub", "U.BOD", "u.bod", "", false},
      // The kernel's rule: Unicode's full case folding of the canonical decomposition.
      {"accented letters in other case, neither file there yet", disk, "É.bod", "é.bod", "", true},
      {"accented letters in other case, the scene there", disk, "É.bod", "é.bod", "É.bod", true},
      {"a letter and its decomposition", disk, "\u00C9.bod", "e\u0301.bod", "", true},
      {"Greek and Cyrillic in other case", disk, "ΣΩ-ЖЯ.bod", "σω-жя.bod", "", true},
      {"a letter that folds to two", disk, "STRASSE.bod", "straße.bod", "", true},
      {"other accents", disk, "É.bod", "è.bod", "", false},
      {"accented letters where names do not fold", Work() / "sub", "É.bod", "é.bod", "", false},
  };
  fs::create_directory(Work() / "sub");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry &entry : fs::directory_iterator(c.folder))
      fs::remove(entry.path());
    if (!c.old.empty())
      WriteFile(c.folder / c.old, kOldScene);
    Write("kestrin.ini", Settings("OutFile = " + (c.folder / c.scene).string() +
                                  "\nPreview = " + (c.folder / c.picture).string() + "\n"));
    const std::set<std::string> before = e2e::Snapshot(c.folder);
    const Result r = Run({"map.xml"});
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(c.folder))
      names.insert(entry.path().filename().string());
    if (c.refused) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, Report("EFCreateError",
                              "Cannot create file \"" + (c.folder / c.picture).string() +
                                  "\". The run writes another file to this path.",
                              Stage::Writer));
      EXPECT_EQ(e2e::Snapshot(c.folder), before);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(MaskStamp(ReadFile(c.folder / c.scene)), OneSectorScene("map.xml"));
      EXPECT_TRUE(ReadFile(c.folder / c.picture).starts_with("<?xml"));
      EXPECT_EQ(names, (std::set<std::string>{c.scene, c.picture}));
    }
  }
}

// A FUSE file system without inode numbers of its own (exfat-fuse) gives each spelling of one file
// a number of its own: the names decide there, as the file system takes them.
TEST_F(Outputs, SpellingsThatTheFileSystemTakesForOneFileAreOneWhateverTheirInodeNumbers) {
  if (OnWindows())
    GTEST_SKIP() << "Wine folds the letter case of every name itself";
  struct Case {
    const char *name;
    std::vector<std::string> options;
    std::string map; // on the disk
    std::string scene;
    std::string picture; // empty: none
    std::string old;     // a file there beforehand
    std::string refused; // the path in the message, "" for a run that succeeds
    std::string why = "The run writes another file to this path";
  } cases[] = {
      {"the scene over the map in other letter case",
       {"--inode-per-name"},
       "universe.xml",
       "UNIVERSE.XML",
       "",
       "",
       "UNIVERSE.XML",
       "The run reads this file"},
      {"other letter case, neither file there yet",
       {"--inode-per-name"},
       "",
       "U.BOD",
       "u.bod",
       "",
       "u.bod"},
      {"other letter case, the scene there",
       {"--inode-per-name"},
       "",
       "U.BOD",
       "u.bod",
       "U.BOD",
       "u.bod"},
      {"folders in other letter case",
       {"--inode-per-name"},
       "",
       "Sub/U.BOD",
       "sub/u.bod",
       "sub/U.BOD",
       "sub/u.bod"},
      {"long names in other letter case",
       {"--inode-per-name"},
       "",
       std::string(240, 'A') + ".BOD",
       std::string(240, 'a') + ".bod",
       "",
       std::string(240, 'a') + ".bod"},
      {"accented letters in other case",
       {"--inode-per-name"},
       "",
       "É.bod",
       "é.bod",
       "É.bod",
       "é.bod"},
      {"a case-sensitive FUSE file system",
       {"--inode-per-name", "--keep-case"},
       "",
       "U.BOD",
       "u.bod",
       "U.BOD",
       ""},
      {"a case-sensitive FUSE file system, the map",
       {"--inode-per-name", "--keep-case"},
       "universe.xml",
       "UNIVERSE.XML",
       "",
       "",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path disk = Root() / "folding";
    fs::remove_all(Root() / "backing");
    fs::create_directories(Root() / "backing/sub");
    FoldingDisk mounted(Root() / "backing", disk, c.options);
    if (!mounted.Mounted())
      GTEST_SKIP() << mounted.Why();
    const fs::path map = c.map.empty() ? Work() / "map.xml" : disk / c.map;
    WriteFile(map, kMap);
    if (!c.old.empty())
      WriteFile(disk / c.old, kOldScene);
    Write("kestrin.ini",
          Settings("OutFile = " + (disk / c.scene).string() + "\n" +
                   (c.picture.empty() ? "" : "Preview = " + (disk / c.picture).string() + "\n")));
    const std::set<std::string> before = e2e::Snapshot(disk);
    const Result r = Run({map.string()});
    if (!c.refused.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err,
                Report("EFCreateError",
                       "Cannot create file \"" + (disk / c.refused).string() + "\". " + c.why + ".",
                       Stage::Writer));
      EXPECT_EQ(e2e::Snapshot(disk), before);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(MaskStamp(ReadFile(disk / c.scene)), OneSectorScene(map.string()));
      if (!c.map.empty())
        EXPECT_EQ(ReadFile(map), kMap);
      if (!c.picture.empty())
        EXPECT_TRUE(ReadFile(disk / c.picture).starts_with("<?xml"));
    }
  }
}

// Another run that replaces files in the folder holds its turn: the test takes it as that run
// would, with a lock on the folder on Linux and the folder's mutex on Windows. The run writes its
// new scene meanwhile, but replaces nothing until the turn is free.
TEST_F(Outputs, RunWaitsForItsTurnWhileAnotherRunReplacesFilesInTheFolder) {
  Write("map.xml", kMap);
  Write("kestrin.ini", kOneSectorIni);
  Write("map.bod", kOldScene);
  HeldTurn turn(Work());
  ASSERT_TRUE(turn.Held());
  const pid_t pid = Start({"map.xml"}, {});
  // After a second the run says for whom it waits (on Linux by process), with nothing made yet.
  const std::string waiting =
      "Waiting for another run of Kestrin writing in \"" + Shown(Work()) + "\"" +
      (OnWindows() ? "." : " (process " + std::to_string(getpid()) + ").") + "\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool said = false;
  while (!said && std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      break;
    said = ConsoleText(ReadFile(Root() / "stderr")) == waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(said) << ReadFile(Root() / "stderr");
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
  EXPECT_EQ(Read("map.bod"), kOldScene);
  turn.Release();
  const Result r = Finish(pid, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, waiting);
  EXPECT_EQ(Scene("map.bod"), OneSectorScene("map.xml"));
  EXPECT_EQ(Listing(), (std::set<std::string>{ExeName(), "kestrin.ini", "map.bod", "map.xml"}));
}

} // namespace
