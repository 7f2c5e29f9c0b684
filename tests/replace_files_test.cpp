// Replacing files when a system call fails or a signal comes at any step: the old files are back,
// and no temporary file or hidden name is left, on both systems (tests/faulty_disk.h).
#include "replace_files.h"

#include "errors.h"
#include "faulty_disk.h"
#include "interrupt.h"
#include "temp_names.h"
#include "thrown.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::Call;
using ks::FaultyDisk;

constexpr ks::SysError Failed = 5;  // EIO; ERROR_ACCESS_DENIED on Windows
constexpr ks::SysError Refused = 1; // EPERM, as protected hard links refuse; ERROR_INVALID_FUNCTION

class ReplaceFilesTest : public testing::Test {
protected:
  void SetUp() override {
    folder_ = temp_names::OfThisTest("replace");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    { ks::Replacing idle; } // a signal that a test marked is not left for the next one
    fs::remove_all(folder_);
  }

  std::string Path(const std::string &name) const { return (folder_ / name).string(); }
  void Put(const std::string &name, const std::string &bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  // Every file in the folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  // A run's scene and picture, which reads map.xml.
  void Replace(ks::Disk &disk) const {
    ks::TReplaceNotes notes;
    ks::ReplaceFiles({{Path("scene.txt"), "new scene"}, {Path("picture.svg"), "new picture"}},
                     {Path("map.xml")}, disk, notes);
  }
  std::string Message(const char *verb, const std::string &name, ks::SysError error) const {
    return std::string("Cannot ") + verb + " file \"" + ks::FullPath(Path(name)) + "\". " +
           ks::SystemText(error);
  }

  fs::path folder_;
};

const std::map<std::string, std::string> Old{
    {"map.xml", "map"}, {"picture.svg", "old picture"}, {"scene.txt", "old scene"}};
const std::map<std::string, std::string> New{
    {"map.xml", "map"}, {"picture.svg", "new picture"}, {"scene.txt", "new scene"}};

TEST_F(ReplaceFilesTest, ReplacesBothFilesAndLeavesNoOtherName) {
  Put("map.xml", "map");
  Put("scene.txt", "old scene");
  FaultyDisk disk;
  Replace(disk);
  EXPECT_EQ(Files(), New);
}

// Each failure of a call that writes a file: the error names the file as given, and the folder
// holds what it held.
TEST_F(ReplaceFilesTest, FailedCallLeavesEveryFileAsItWas) {
  struct Case {
    Call On;
    int N;
    const char *Kind;
    const char *Verb;
    const char *Name;
  };
  const Case cases[] = {
      {Call::CreateNewFile, 1, "EFCreateError", "create", "scene.txt"},
      {Call::CreateNewFile, 2, "EFCreateError", "create", "picture.svg"},
      {Call::KeepOwnerAndMode, 1, "EFCreateError", "create", "scene.txt"}, // fchown EIO
      {Call::KeepOwnerAndMode, 2, "EFCreateError", "create", "picture.svg"},
      {Call::WriteSome, 1, "EWriteError", "write", "scene.txt"},
      {Call::WriteSome, 2, "EWriteError", "write", "picture.svg"},
      {Call::FlushToDisk, 1, "EWriteError", "write", "scene.txt"},
      {Call::FlushToDisk, 2, "EWriteError", "write", "picture.svg"},
      {Call::CloseFile, 1, "EWriteError", "write", "scene.txt"},
      {Call::RenameOver, 1, "EFCreateError", "create", "scene.txt"},
      {Call::RenameOver, 2, "EFCreateError", "create", "picture.svg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.On) << " #" << c.N);
    for (const auto &[name, bytes] : Old)
      Put(name, bytes);
    FaultyDisk disk;
    disk.Fail(c.On, c.N, Failed);
    if (const auto error = checks::Thrown<ks::RunError>([&] { Replace(disk); })) {
      EXPECT_EQ(error->Kind, c.Kind);
      EXPECT_EQ(error->what(), Message(c.Verb, c.Name, Failed));
    }
    EXPECT_EQ(Files(), Old);
  }
}

// Without an old scene, the scene that was renamed into place goes again when the picture fails.
TEST_F(ReplaceFilesTest, FailedSecondRenameRemovesTheNewSceneBesideTheOldPicture) {
  Put("map.xml", "map");
  Put("picture.svg", "old picture");
  FaultyDisk disk;
  disk.Fail(Call::RenameOver, 2, Failed);
  EXPECT_THROW(Replace(disk), ks::RunError);
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"map.xml", "map"},
                                                         {"picture.svg", "old picture"}}));
}

// Where the file system refuses a second name, the old bytes are kept in a copy, which brings
// them back as a second name would.
TEST_F(ReplaceFilesTest, RefusedLinkKeepsTheOldFileInACopy) {
  for (const auto &[name, bytes] : Old)
    Put(name, bytes);
  FaultyDisk done;
  done.Fail(Call::MakeSecondName, 1, Refused, "scene")
      .Fail(Call::MakeSecondName, 1, Refused, "picture");
  Replace(done);
  EXPECT_EQ(Files(), New);
  EXPECT_EQ(done.Calls(Call::CopyToNew), 2);

  for (const auto &[name, bytes] : Old)
    Put(name, bytes);
  FaultyDisk failed;
  failed.Fail(Call::MakeSecondName, 1, Refused, "scene")
      .Fail(Call::RenameOver, 1, Failed, "picture");
  EXPECT_THROW(Replace(failed), ks::RunError);
  EXPECT_EQ(Files(), Old);
}

// Neither a second name nor a copy of an old file: nothing is replaced, and every old file stays,
// the one whose second name was made too.
TEST_F(ReplaceFilesTest, RefusedLinkAndFailedCopyKeepEveryOldFile) {
  for (const std::string name : {"scene.txt", "picture.svg"}) {
    SCOPED_TRACE(name);
    for (const auto &[old, bytes] : Old)
      Put(old, bytes);
    FaultyDisk disk;
    disk.Fail(Call::MakeSecondName, 1, Refused, name).Fail(Call::CopyToNew, 1, Failed);
    if (const auto error = checks::Thrown<ks::RunError>([&] { Replace(disk); })) {
      EXPECT_EQ(error->Kind, "EFCreateError");
      EXPECT_EQ(error->what(), Message("create", name, Failed));
    }
    EXPECT_EQ(Files(), Old);
  }
}

// Names that a file system may take for one file are compared by a probe; one that cannot be
// made counts as one file, never as two, and a probe's name that cannot be removed is noted.
TEST_F(ReplaceFilesTest, NamesThatMayFoldAreOneFileWhereTheProbeCannotTell) {
  struct Case {
    const char *name;
    Call On;
    bool refused;
    std::size_t left;
  } cases[] = {
      {"the probe's folder cannot be made", Call::MakeFolder, true, 0},
      {"the probe's file cannot be made", Call::CreateNewFile, true, 0},
      {"the probe's file cannot be removed", Call::RemoveFile, false, 2},
  };
  // Where the folder folds letter case (Windows), the probe says one file when it can tell.
  Put("probe", "");
  const bool folds = fs::exists(folder_ / "PROBE");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Put("map.xml", "map");
    FaultyDisk disk;
    disk.Fail(c.On, 1, Failed);
    ks::TReplaceNotes notes;
    const auto replace = [&] {
      ks::ReplaceFiles({{Path("U.BOD"), "new scene"}, {Path("u.bod"), "new picture"}},
                       {Path("map.xml")}, disk, notes);
    };
    if (c.refused || folds) {
      try {
        replace();
        ADD_FAILURE() << "not refused";
      } catch (const ks::RunError &error) {
        EXPECT_EQ(error.what(), "Cannot create file \"" + ks::FullPath(Path("u.bod")) +
                                    "\". The run writes another file to this path");
      }
      EXPECT_TRUE(fs::exists(folder_ / "map.xml"));
      EXPECT_FALSE(fs::exists(folder_ / "u.bod"));
    } else {
      replace(); // a case-sensitive folder: two files, and the probe's names stay
      EXPECT_TRUE(fs::exists(folder_ / "U.BOD"));
      EXPECT_TRUE(fs::exists(folder_ / "u.bod"));
      for (const ks::TLeftName &left : notes.Left)
        EXPECT_TRUE(fs::exists(left.Path)) << left.Path;
    }
    EXPECT_EQ(notes.Left.size(), c.left);
  }
}

// A hidden name that cannot be removed is noted with the reason, whether the run succeeded or
// not, and the files are as the run left them: the old files' second names after the last rename,
// a temporary file after a failed rename, and second names in a folder that another program
// renamed meanwhile, which stay there. One that another program removed is gone: no note.
TEST_F(ReplaceFilesTest, HiddenNameThatStaysIsNotedWithTheReason) {
  struct Case {
    const char *name;
    Call On;
    int N;
    bool fails;
    const char *another; // what another program does just before the call: "rename", "remove"
    std::size_t left;
    std::string text = ""; // the picture's temporary file is the run's second hidden name
  } cases[] = {
      {"an old file's second name", Call::RemoveFile, 1, false, "", 1},
      {"both old files' second names", Call::RemoveFile, 0, false, "", 2},
      {"a temporary file after a failed rename", Call::RemoveFile, 1, true, "", 1, "-1.tmp"},
      {"second names in a folder renamed meanwhile", Call::RemoveFile, 1, false, "rename", 2},
      {"second names that another program removed", Call::RemoveFile, 1, false, "remove", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "game");
    Put("map.xml", "map");
    Put("game/scene.txt", "old scene");
    Put("game/picture.svg", "old picture");
    FaultyDisk disk;
    const bool renamed = std::string(c.another) == "rename";
    if (renamed)
      disk.Before(c.On, c.N, [&] { fs::rename(folder_ / "game", folder_ / "moved"); });
    else if (std::string(c.another) == "remove")
      disk.Before(c.On, c.N, [&] {
        for (const fs::directory_entry &entry : fs::directory_iterator(folder_ / "game"))
          if (entry.path().filename().string().starts_with(".kestrin-"))
            fs::remove(entry.path());
      });
    else if (c.N == 0)
      disk.Fail(c.On, 1, Failed).Fail(c.On, 2, Failed);
    else
      disk.Fail(c.On, c.N, Failed, c.text);
    if (c.fails)
      disk.Fail(Call::RenameOver, 2, Failed);
    ks::TReplaceNotes notes;
    const auto replace = [&] {
      ks::ReplaceFiles(
          {{Path("game/scene.txt"), "new scene"}, {Path("game/picture.svg"), "new picture"}},
          {Path("map.xml")}, disk, notes);
    };
    if (c.fails)
      EXPECT_THROW(replace(), ks::RunError);
    else
      EXPECT_NO_THROW(replace());
    ASSERT_EQ(notes.Left.size(), c.left);
    const fs::path now = folder_ / (renamed ? "moved" : "game");
    for (const ks::TLeftName &left : notes.Left) {
      SCOPED_TRACE(left.Path);
      const fs::path name = fs::path(left.Path).filename();
      EXPECT_TRUE(name.string().starts_with(".kestrin-"));
      EXPECT_EQ(fs::path(left.Path).parent_path(), folder_ / "game");
      EXPECT_TRUE(fs::exists(now / name)); // the name noted is the one that stays
      EXPECT_EQ(left.FolderMoved, renamed);
      EXPECT_TRUE(renamed ? ks::IsNotFound(left.Error) : left.Error == Failed);
      fs::remove(now / name);
    }
    std::ifstream scene(now / "scene.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(scene), {}),
              c.fails ? "old scene" : "new scene");
    EXPECT_EQ(std::distance(fs::directory_iterator(now), fs::directory_iterator()), 2);
  }
}

// Two runs whose outputs lie in two folders, named in either order, take the folders' turns in
// one order: else each could hold one folder and wait for the other for ever.
TEST_F(ReplaceFilesTest, TurnsAreTakenInOneOrderWhateverTheOrderOfTheOutputs) {
  fs::create_directories(folder_ / "a");
  fs::create_directories(folder_ / "b");
  Put("map.xml", "map");
  std::vector<std::vector<std::string>> orders;
  for (const auto &[first, second] : {std::pair("a", "b"), std::pair("b", "a")}) {
    FaultyDisk disk;
    ks::TReplaceNotes notes;
    ks::ReplaceFiles({{Path(std::string(first) + "/u.bod"), "scene"},
                      {Path(std::string(second) + "/u.svg"), "picture"}},
                     {Path("map.xml")}, disk, notes);
    orders.push_back(disk.Paths(Call::OpenFolderLock));
    ASSERT_EQ(orders.back().size(), 2u);
  }
  EXPECT_EQ(orders[0], orders[1]);
}

// A signal while the run asks for its turn or waits for it is not the replacement's to take:
// nothing is written yet, so the handler ends the process at once rather than when the turn comes.
TEST_F(ReplaceFilesTest, SignalWhileTheRunWaitsForItsTurnEndsTheProcessAtOnce) {
  for (const Call call : {Call::OpenFolderLock, Call::TakeFolderLock}) {
    SCOPED_TRACE(static_cast<int>(call));
    for (const auto &[name, bytes] : Old)
      Put(name, bytes);
    FaultyDisk disk;
    disk.Signal(call, 1, SIGINT);
    EXPECT_NO_THROW(Replace(disk));
    EXPECT_EQ(disk.SignalsEndingTheProcess(), 1);
    { ks::Replacing idle; }
  }
}

// A signal before any step ends the replacement with it; the old files are back.
TEST_F(ReplaceFilesTest, SignalBeforeAnyStepPutsTheOldFilesBack) {
  const std::pair<Call, int> steps[] = {{Call::WhyNotReplaceable, 1}, {Call::CreateNewFile, 2},
                                        {Call::WriteSome, 1},         {Call::FlushToDisk, 2},
                                        {Call::MakeSecondName, 1},    {Call::MakeSecondName, 2},
                                        {Call::RenameOver, 1},        {Call::RenameOver, 2}};
  for (const bool oldScene : {true, false})
    for (const auto &[call, n] : steps) {
      SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << " #" << n
                                      << (oldScene ? "" : " without an old scene"));
      for (const auto &[name, bytes] : Old)
        Put(name, bytes);
      if (!oldScene)
        fs::remove(folder_ / "scene.txt");
      const std::map<std::string, std::string> before = Files();
      FaultyDisk disk;
      disk.Signal(call, n, SIGINT);
      try {
        Replace(disk);
        ADD_FAILURE() << "not interrupted";
      } catch (const ks::Interrupted &interrupted) {
        EXPECT_EQ(interrupted.Signal, SIGINT);
      }
      EXPECT_EQ(Files(), before);
      { ks::Replacing idle; }
    }
}

// Once every file is in place, a signal no longer brings the old files back: the hidden names
// go, and then the signal ends the run.
TEST_F(ReplaceFilesTest, SignalAfterTheLastRenameKeepsTheNewFiles) {
  for (const auto &[name, bytes] : Old)
    Put(name, bytes);
  FaultyDisk disk;
  disk.Signal(Call::RemoveFile, 1, SIGTERM);
  EXPECT_THROW(Replace(disk), ks::Interrupted);
  EXPECT_EQ(Files(), New);
}

// A signal while a failure is cleaned up does not stop the cleanup, and stays for the run to end
// by it.
TEST_F(ReplaceFilesTest, SignalDuringTheCleanupOfAFailureStaysForTheRun) {
  for (const auto &[name, bytes] : Old)
    Put(name, bytes);
  FaultyDisk disk;
  disk.Fail(Call::RenameOver, 2, Failed).Signal(Call::RenameOver, 3, SIGTERM);
  EXPECT_THROW(Replace(disk), ks::RunError);
  EXPECT_EQ(Files(), Old);
  EXPECT_EQ(ks::InterruptSignal(), SIGTERM);
}

} // namespace
