// The check says what the run will do: on generated maps and settings, the check finds an error
// exactly when a run of the same input stops.
#include "pipeline.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes pseudo-random pairs of settings and map and compares, for each, how a run ends with what a
// check of the same input finds. The texts are put together from lists that mix plain values with
// odd ones, with gates nested in sectors and sectors in a root element. Each draw comes from one
// seeded engine, so changing one draw changes the inputs after it. The test takes a run that ends
// with anything but "Done." as stopped and counts the inputs where the check's errors say
// otherwise.
class Generator {
public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // Settings text, a NUL byte, map text: the fuzz target's input.
  std::string Input() { return Settings() + std::string(1, '\0') + Map(); }

private:
  // The list must not be empty, as size() - 1 would wrap round. The result refers into the list,
  // so a string picked from a temporary one must be used or copied within the same full
  // expression.
  template <class T> const T &Pick(const std::vector<T> &choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_)];
  }
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  // Both ends are included: Count(4) gives one of the five values 0 to 4.
  int Count(int most) { return std::uniform_int_distribution<int>(0, most)(random_); }

  std::string Settings() {
    static const std::vector<std::string> lines = {
        "Galaxy = 8, 6",      "Galaxy = 12",
        "Galaxy = 30, 0",     "Galaxy = a, b",
        "Galaxy = 3, 2",      "Box = Map",
        "Box = Std",          "Box = On",
        "Box = Al",           "Box =",
        "Title = Std",        "Title = Map",
        "Title = On",         "Title =",
        "Gate = Map",         "Gate = All",
        "Gate = Std",         "Gate = Mop",
        "StdMap = rows",      "StdMap = none",
        "TtlRotate = 0.5",    "TtlRotate = 0,5",
        "TtlRotate =",        "SizeX = 1",
        "SizeX = -100, 100",  "SizeY = 5, -5",
        "GateL = 1, 2",       "GateR = 1, 2, 3",
        "TtlShiftX = 5",      "Debug = 65536",
        "Debug = x",          "Check = Yes",
        "GameMaps = Yes",     "GameMaps = yes",
        "GameMaps = No",      "Preveiw = u.svg",
        "Box: Map",           "Galaxy = $8, 0x6",
        "OutFile = a b.bod",  "OutFile = fuzz.xml",
        "Preview = fuzz.bod", "Gate = Map ; the map's gates",
        "Galaxy = 24, 20"};
    static const std::vector<std::string> good = {"Box = Map", "Title = Map", "Gate = Map",
                                                  "GameMaps = Yes", "Check = Yes"};
    std::string text = Chance(90) ? "[system]\n" : "[other]\n";
    // The count is drawn once and may be 0. Lines are drawn independently, so a key can come twice
    // with different values.
    for (int i = Count(5); i > 0; --i)
      text += (Chance(60) ? Pick(good) : Pick(lines)) + "\n";
    if (Chance(30)) {
      text += "[rows]\n";
      for (int row = 1; row <= 20; ++row) {
        if (Chance(3))
          continue;
        std::string cells(24, ' ');
        // Row 2 alone holds more than blanks: 5 characters, or the full 24 of digits or with an x
        // in the fourth place.
        if (row == 2)
          cells = Pick(std::vector<std::string>{"F0  3", std::string(24, '5'),
                                                "   x" + std::string(20, ' ')});
        text += ks::StdMapRowKey(row) + " = \"" + cells + "\"\n";
      }
      // The section is opened again because a StdMap line added here would otherwise belong to
      // [rows].
      if (Chance(50))
        text += "[system]\nStdMap = rows\n";
    }
    return text;
  }

  std::string Number() {
    // Includes the limits of 32 bits: 2147483647 fits but cannot be counted up to a column from 1,
    // and 99999999999 does not fit.
    static const std::vector<std::string> numbers = {
        "0",      "1",  "2",          "3",           "5",   "7",          "23", "19",
        "24",     "20", "-1",         "$A",          "0x3", "+3",         " 5", "5 ",
        "eleven", "",   "2147483647", "99999999999", "03",  "-2147483648"};
    return Pick(numbers);
  }

  // The value goes in unescaped, so it must hold no double quote.
  std::string Attribute(const char *name, const std::string &value) {
    return std::string(" ") + name + "=\"" + value + "\"";
  }

  std::string Gate() {
    static const std::vector<std::string> codes = {"0",
                                                   "1",
                                                   "2",
                                                   "3",
                                                   "4",
                                                   "5",
                                                   "25",
                                                   "SS_WG_EAST",
                                                   "ss_wg_north",
                                                   "SS_WG_XENON",
                                                   "SS_WG_TJ_NORTH",
                                                   "",
                                                   " 1",
                                                   "00",
                                                   "<none>"};
    static const std::vector<std::string> gids = {"0",  "1",    "2",  "3",      "4",  "5",
                                                  "-1", "east", "03", "<none>", " 2", "$1"};
    static const std::vector<std::string> kinds = {"18", "18", "18", "18", " 18", "018", "6"};
    std::string gate = "<o" + Attribute("t", Pick(kinds));
    const std::string code = Chance(60) ? std::to_string(Count(4)) : Pick(codes);
    if (code != "<none>")
      gate += Attribute("s", code);
    // Drawn apart from the code, so the two may name different sides, or the gid none at all.
    const std::string gid = Pick(gids);
    if (gid != "<none>")
      gate += Attribute("gid", gid);
    gate += Attribute("gx", Pick(std::vector<std::string>{"0", "1", "2", "9", "x"})) +
            Attribute("gy", Pick(std::vector<std::string>{"0", "1", "2"})) +
            Attribute("gtid", Pick(std::vector<std::string>{"0", "1", "2", "3", "4", "5", "-1"}));
    // These three decide whether the gate reaches MinAttributes: t, gx, gy and gtid with them make
    // 7 even without s and gid, while all the others together make only 6.
    if (Chance(85))
      gate += Attribute("x", "0") + Attribute("y", "0") + Attribute("z", "0");
    return gate + "/>";
  }

  std::string Sector() {
    static const std::vector<std::string> kinds = {"1", "1", "1",  "1",  "1", "1",
                                                   "1", "1", " 1", "01", "2", "18"};
    std::string sector = "<o" + Attribute("t", Pick(kinds));
    if (Chance(95))
      sector += Attribute("x", Chance(85) ? std::to_string(Count(4)) : Number());
    if (Chance(95))
      sector += Attribute("y", Chance(85) ? std::to_string(Count(3)) : Number());
    sector += Attribute("r", "2") + Attribute("size", "1") + Attribute("m", "1");
    // A sector has exactly 7 attributes when x, y and p are all there; leaving out any one puts it
    // below MinAttributes.
    if (Chance(85))
      sector += Attribute("p", "-1");
    sector += ">";
    // The wrapping element puts its gate one level deeper than a sector's own children, where
    // ChildScan does not look.
    for (int i = Count(3); i > 0; --i)
      sector += Chance(15)
                    ? "<o t=\"5\" s=\"1\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\">" + Gate() + "</o>"
                    : Gate();
    return sector + "</o>\n";
  }

  std::string Map() {
    static const std::vector<std::string> roots = {
        "<universe xmlns=\"XUNIVERS.xsd\">", "<universe xmlns=\"XUNIVERS.xsd\">",
        "<universe xmlns=\"XUNIVERS.xsd\">", "<universe xmlns=\"XUNIVERS.xsd\">",
        "<universe xmlns=\"XUNIVERS.xsd\">", "<universe>",
        "<universe xmlns=\"other\">",        "<Universe xmlns=\"XUNIVERS.xsd\">"};
    const std::string root = Pick(roots);
    std::string map = root + "\n";
    for (int i = Count(4); i > 0; --i)
      map += Chance(4) ? Gate() + "\n" : Sector();
    // The end tag must repeat the root's name in the same letter case, or the parser would reject
    // the map. In "<universe>" the ">" is at 9, so 8 characters are taken from 1.
    const std::string name = root.substr(1, root.find_first_of(" >") - 1);
    return map + "</" + name + ">\n";
  }

  std::mt19937 random_;
};

TEST(CheckAgrees, CheckFindsAnErrorExactlyWhenTheRunStops) {
  // The fixed seed makes a failure repeatable with the same build; the standard leaves the
  // distributions' results to the library.
  Generator generator(20270102);
  int stops = 0, disagreements = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string input = generator.Input();
    const ks::fuzz::TOutcome run = ks::fuzz::RunPipeline(input);
    const ks::fuzz::TCheckOutcome check = ks::fuzz::CheckPipeline(input);
    // A check has to reach its end even for input that stops a run; the first that does not ends
    // the test.
    ASSERT_EQ(check.End, "Done.") << input;
    const bool stopped = run.End != "Done.";
    stops += stopped;
    // The order of the conditions matters: only a real disagreement is counted, and the count goes
    // on after the tenth while the reports cease.
    if (check.Errors != stopped && !check.RefusedOutput && ++disagreements <= 10)
      ADD_FAILURE() << "the run ends with " << run.End << "\nthe check says\n"
                    << check.Console << "for\n"
                    << input.substr(0, input.find('\0')) << "--- the map\n"
                    << input.substr(input.find('\0') + 1);
  }
  EXPECT_EQ(disagreements, 0);
  // Both ends are well represented.
  EXPECT_GT(stops, 1000);
  // Were nearly all runs to end alike, a check that gave one fixed answer could pass, so stops
  // must stay between a quarter and three quarters of the 4000.
  EXPECT_LT(stops, 3000);
}

} // namespace
