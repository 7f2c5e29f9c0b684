/*
 * Turns the scene's tables into the text of the body file, appended to one string in memory.
 * WriteBody fixes the order: a generated-from line, the constant header, boxes, titles, gates,
 * then map blocks in comment form when Debug asks for them. The three object writers walk the grid
 * with EachSector, choose by the rules of scene.h and share one running number, so changing their
 * order or those rules renumbers later lines.
 */
#include "scene_writer.h"

#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ks {

const std::string_view HeaderText =
    "// --- Kestrin X2/X3 v00.14.xml galaxy map scene made by Kestrin ---\r\n"
    "VER: 3;\r\n"
    "P 0; B -1; N Camera01; c { 0x0808; 0; 0; -19818; 0; 0; 32; 0.000000; 1.570796; -1; -1; } // "
    "0\r\n";

namespace {

constexpr std::string_view Eol = "\r\n";
constexpr std::string_view BoxTail = "0.000000; 0.000000; 0.000000; 0.000000; -1; -1; }\r\n";
// Begins with a separator, unlike BoxTail, because WriteTitles puts the rotation value in front of
// it.
constexpr std::string_view TitleTail = "; 0.000000; 0.000000; 1.000000; -1; -1; }\r\n";
// The Debug flags that add the map comments.
constexpr std::int32_t DebugStdMap = 0x10000;
constexpr std::int32_t DebugSectMap = 0x20000;

// The scene's bytes go out through one place.
void WriteOut(std::string &out, std::string_view text) {
  out.append(text);
}

std::string Number(std::int32_t value, std::size_t width) {
  return PadLeft(std::to_string(value), width, ' ');
}

// The Z field is five wide, X and Y six; a wider number is never cut.
void WriteObject(std::string &out, std::int32_t &objectNo, const TBodObject &object,
                 std::string_view tail) {
  // The common part ends in "; ", so a tail starts straight with a value and has to bring the line
  // break.
  WriteOut(out, "P " + Number(objectNo, 3) + "; B " + object.Body + "; N " + object.Name +
                    "; { 0x2002; " + Number(object.X, 6) + "; " + Number(object.Y, 6) + "; " +
                    Number(object.Z, 5) + "; ");
  WriteOut(out, tail);
  ++objectNo;
}

// One character per column of a row, GalaxyCols wide, as in the settings' map rows.
template <class Cell>
void WriteMapBlock(std::string &out, const TScene &scene, std::string_view heading, Cell cell) {
  WriteOut(out, heading);
  for (std::int32_t r = 1; r <= scene.Settings.GalaxyRows; ++r) {
    std::string line = "//" + PadLeft(std::to_string(r), 2, '0') + " = \"";
    // cell takes row before column, while EachSector hands its visitor column before row; a swap
    // still compiles.
    for (std::int32_t c = 1; c <= scene.Settings.GalaxyCols; ++c)
      line += cell(r, c);
    WriteOut(out, line + "\"" + std::string(Eol));
  }
  WriteOut(out, Eol);
}

// A line break in the map's name must not start a line of its own in the scene.
std::string ShownPath(std::string_view path) {
  std::string shown(path);
  // Without the cast, bytes from 0x80 up would be negative where char is signed, count as below 32
  // and turn into '?'.
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      c = '?';
  return shown;
}

char HexCell(std::int32_t value) {
  return ByteToHex(static_cast<std::uint8_t>(value))[1];
}

} // namespace

std::string GenerationStamp(const std::tm &t) {
  char text[64];
  // A tm counts months from 0 and years from 1900: tm_mon 11 and tm_year 100 print as 12 and 2000.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d  %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string RotationText(double value) {
  // Fifteen significant digits hold a double faithfully; the rounding to at most six
  // significant digits and six decimals is then done on those decimal digits.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::string digits = std::string(1, text[0]) + std::string(text.substr(2, 14));
  int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());

  // exponent + 7 digits reach the sixth decimal: 0.05 has exponent -2 and keeps 5, while 1.5707963
  // keeps 6, rounds "157079" to "157080" and gives 1.570800. At 0 no digit is kept but the first
  // can still round up, so 0.0000007 becomes 0.000001; below 0 the result is zero.
  const int keep = std::min(6, exponent + 7);
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : "";
  if (keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
      kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++kept[static_cast<std::size_t>(i)];
    } else {
      // The kept digits were all 9, or none was kept: the carry becomes a new leading digit one
      // place higher, so 9.999996 gives 10.000000.
      kept.insert(0, 1, '1');
      ++exponent;
    }
  }

  // kept[0] stands at the power of ten in exponent; places outside kept read as 0, so 1234567,
  // kept as "123457", prints as 1234570.000000.
  const auto digitAt = [&](int place) {
    const int i = exponent - place;
    return i >= 0 && i < static_cast<int>(kept.size()) ? kept[static_cast<std::size_t>(i)] : '0';
  };
  std::string fixed;
  for (int place = std::max(exponent, 0); place >= 0; --place)
    fixed += digitAt(place);
  fixed += '.';
  for (int place = -1; place >= -6; --place)
    fixed += digitAt(place);
  // A negative value that rounds to zero loses its sign, so "-0.000000" is never written.
  const bool zero = kept.find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero) ? "-" + fixed : fixed;
}

void WriteBoxes(std::string &out, const TScene &scene, std::int32_t &objectNo) {
  WriteOut(out, "// Box\r\n");
  EachSector(scene, [&](const TSector &sector, std::int32_t, std::int32_t) {
    if (Drawn(sector))
      WriteObject(out, objectNo, sector.Box, BoxTail);
  });
}

void WriteTitles(std::string &out, const TScene &scene, std::int32_t &objectNo) {
  WriteOut(out, "// Titles\r\n");
  const std::string tail = RotationText(scene.Settings.TtlRotate) + std::string(TitleTail);
  EachSector(scene, [&](const TSector &sector, std::int32_t, std::int32_t) {
    if (TitleWritten(sector))
      WriteObject(out, objectNo, sector.Title, tail);
  });
}

void WriteGates(std::string &out, const TScene &scene, std::int32_t &objectNo) {
  WriteOut(out, "// Gates\r\n");
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    for (const TGateSide &side : GateSides)
      if (GateWritten(scene, c, r, side))
        WriteObject(out, objectNo, sector.*side.Gate, side.Tail);
  });
}

void WriteStdMapComment(std::string &out, const TScene &scene) {
  WriteMapBlock(out, scene, "// Std map\r\n", [&](std::int32_t r, std::int32_t c) {
    const std::int32_t cell = scene.StdMapCells(r, c);
    return cell == 0 ? ' ' : HexCell(cell);
  });
}

// Shows the gate flags as set, without GateWritten's tests, so a gate that points off the grid or
// belongs to an undrawn box appears here though WriteGates leaves it out. A blank means no sector;
// a sector without gates still gets a character.
void WriteSectMapComment(std::string &out, const TScene &scene) {
  WriteMapBlock(out, scene, "// Sect map\r\n", [&](std::int32_t r, std::int32_t c) {
    const TSector &sector = scene.Sectors(r, c);
    std::int32_t gates = 0;
    for (const TGateSide &side : GateSides)
      gates += (sector.*side.Gate).Enabled ? side.StdMapBit : 0;
    return sector.Present ? HexCell(gates) : ' ';
  });
}

void WriteBody(std::string &out, const TScene &scene, std::string_view mapPath,
               std::string_view stamp) {
  WriteOut(out, "// --- Generated from " + ShownPath(mapPath) + "   " + std::string(stamp) +
                    std::string(Eol));
  WriteOut(out, HeaderText);
  std::int32_t objectNo = 2;
  WriteBoxes(out, scene, objectNo);
  WriteTitles(out, scene, objectNo);
  WriteGates(out, scene, objectNo);
  // The flags are separate bits: a Debug of 0x30000 adds both blocks.
  if (scene.Settings.Debug & DebugStdMap)
    WriteStdMapComment(out, scene);
  if (scene.Settings.Debug & DebugSectMap)
    WriteSectMapComment(out, scene);
}

} // namespace ks
