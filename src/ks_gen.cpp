/*
 * Turns a laid-out scene into two texts: the body file with its numbered objects, and an SVG
 * picture of the same map. Both walk the grid row by row and ask the same three tests (Drawn,
 * TitleWritten, GateWritten), so the picture shows just the objects that the body holds. WriteBody
 * hands one running number through boxes, titles and gates, so their order fixes the numbering.
 * WritePreview first collects its shapes and their bounds, because the view box stands at the head
 * of the SVG.
 */
#include "ks_gen.h"

#include "ks_init.h"
#include "ks_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ks {

namespace {

constexpr std::string_view Eol = "\r\n";
constexpr std::string_view BoxTail = "0.000000; 0.000000; 0.000000; 0.000000; -1; -1; }\r\n";
constexpr std::string_view TitleTail = "; 0.000000; 0.000000; 1.000000; -1; -1; }\r\n";
// Separate bits of Settings.Debug: 0x30000 asks for both map comments.
constexpr std::int32_t StdMapBit = 0x10000;
constexpr std::int32_t SectMapBit = 0x20000;

std::string Number(std::int32_t value, std::size_t width) {
  return PadLeft(std::to_string(value), width, ' ');
}

// The Z field is five wide, X and Y six; a wider number is never cut.
void WriteObject(std::string &out, std::int32_t &objectNo, const TBodObject &object,
                 std::string_view tail) {
  // The number goes up by reference after each object, so the next call, even from another writer,
  // carries on from it. Object 2 is padded to three places and starts "P   2; B ".
  WriteOut(out, "P " + Number(objectNo, 3) + "; B " + object.Body + "; N " + object.Name +
                    "; { 0x2002; " + Number(object.X, 6) + "; " + Number(object.Y, 6) + "; " +
                    Number(object.Z, 5) + "; ");
  WriteOut(out, tail);
  ++objectNo;
}

bool Drawn(const TSector &sector) {
  return sector.Present && sector.Box.Enabled;
}

// A title is written only for a sector whose box is drawn.
bool TitleWritten(const TSector &sector) {
  return Drawn(sector) && sector.Title.Enabled;
}

// Rows are the outer loop, both counts start at 1. The grid is indexed row first, but the visitor
// receives column first.
template <class Visit> void EachSector(const TScene &scene, Visit visit) {
  for (std::int32_t r = 1; r <= scene.Settings.GalaxyRows; ++r)
    for (std::int32_t c = 1; c <= scene.Settings.GalaxyCols; ++c)
      visit(scene.Sectors(r, c), c, r);
}

bool InGrid(const TScene &scene, std::int32_t c, std::int32_t r) {
  return c >= 1 && c <= scene.Settings.GalaxyCols && r >= 1 && r <= scene.Settings.GalaxyRows;
}

// The four gates in the order in which a sector writes them. Each leads to the neighbour at
// ToCol, ToRow from its sector, where the gate of kind Facing leads back.
struct TGateKind {
  // A pointer to member, so that one loop can treat all four gates alike.
  TBodObject TSector::*Gate;
  std::int32_t ToCol;
  std::int32_t ToRow;
  // An index into GateKinds, so reordering that table means renumbering this field. The right gate
  // at index 1 has Facing 0: the neighbour one column on leads back through its left gate.
  std::size_t Facing;
  std::string_view Tail;
};
constexpr TGateKind GateKinds[] = {
    {&TSector::GateL, -1, 0, 1, "0.000000; 0.000000; 0.000000;  0.000000; -1; -1; } //L\r\n"},
    {&TSector::GateR, 1, 0, 0, "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R\r\n"},
    {&TSector::GateU, 0, -1, 3, "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //U\r\n"},
    {&TSector::GateD, 0, 1, 2, "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //D\r\n"},
};

// A flag set for a gate on the grid's edge has no neighbour to point at.
bool GateWritten(const TScene &scene, std::int32_t c, std::int32_t r, const TGateKind &kind) {
  // Tested before the lookup, since the cell may be a neighbour's that the caller computed.
  if (!InGrid(scene, c, r))
    return false;
  // The neighbour need only lie in the grid; it may be absent or not drawn. A left gate in column
  // 1 leads to column 0 and is left out.
  const TSector &sector = scene.Sectors(r, c);
  return Drawn(sector) && (sector.*kind.Gate).Enabled &&
         InGrid(scene, c + kind.ToCol, r + kind.ToRow);
}

// One character per column of a row, GalaxyCols wide, as in the settings' map rows.
template <class Cell>
void WriteMapBlock(std::string &out, const TScene &scene, std::string_view heading, Cell cell) {
  WriteOut(out, heading);
  for (std::int32_t r = 1; r <= scene.Settings.GalaxyRows; ++r) {
    // Row 3 starts with //03 = and an opening quote. The slashes keep the block a comment in the
    // body file.
    std::string line = "//" + PadLeft(std::to_string(r), 2, '0') + " = \"";
    for (std::int32_t c = 1; c <= scene.Settings.GalaxyCols; ++c)
      line += cell(r, c);
    WriteOut(out, line + "\"" + std::string(Eol));
  }
  WriteOut(out, Eol);
}

// Keeps the low four bits only, so that each cell stays one character wide: 18, which is 0x12,
// shows as 2.
char HexCell(std::int32_t value) {
  return ByteToHex(static_cast<std::uint8_t>(value))[1];
}

} // namespace

std::string GenerationStamp(const std::tm &t) {
  char text[64];
  // tm counts months from 0 and years from 1900, hence the two additions.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d  %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Works on decimal digits, so the result does not depend on the locale. 12.3456789 gives the
// digits 123456789000000 and exponent 1; six are kept, the 7 after them rounds 123456 up to
// 123457, and the text is 12.345700. The value must be finite, since infinity and NaN have no such
// digits or exponent.
std::string RotationText(double value) {
  // Fifteen significant digits hold a double faithfully; the rounding to at most six
  // significant digits and six decimals is then done on those decimal digits.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // Drops the decimal point: one digit before it and the fourteen that the precision asks for
  // after it.
  const std::string digits = std::string(1, text[0]) + std::string(text.substr(2, 14));
  int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());

  // exponent + 7 counts the digits down to the sixth decimal. 0.00012345 has exponent -4, so three
  // digits are kept and it becomes 0.000123.
  const int keep = std::min(6, exponent + 7);
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : "";
  // With keep at 0 nothing is kept, but the first digit may still round up: 0.0000005 becomes
  // 0.000001. A negative keep lies too far below the sixth decimal to round to anything but zero.
  if (keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    // Carries through trailing nines, which turn to zeros.
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
      kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++kept[static_cast<std::size_t>(i)];
    } else {
      // The carry ran off the front, so the number gains a digit: 9.999996 keeps 999999, which
      // turns to 1000000 with exponent 1 and reads 10.000000.
      kept.insert(0, 1, '1');
      ++exponent;
    }
  }

  // place is a power of ten, and the first kept digit stands at place exponent. Places outside the
  // kept digits read as 0, which fills both leading and trailing zeros.
  const auto digitAt = [&](int place) {
    const int i = exponent - place;
    return i >= 0 && i < static_cast<int>(kept.size()) ? kept[static_cast<std::size_t>(i)] : '0';
  };
  std::string fixed;
  // Starting at 0 or above gives a number below one its zero before the point.
  for (int place = std::max(exponent, 0); place >= 0; --place)
    fixed += digitAt(place);
  fixed += '.';
  for (int place = -1; place >= -6; --place)
    fixed += digitAt(place);
  // A negative value that rounds away to nothing loses its sign, so -0.000000 is never written.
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
  // The same for all titles, so it is built once before the walk. TitleTail begins with the
  // separator that ends the rotation field.
  const std::string tail = RotationText(scene.Settings.TtlRotate) + std::string(TitleTail);
  EachSector(scene, [&](const TSector &sector, std::int32_t, std::int32_t) {
    if (TitleWritten(sector))
      WriteObject(out, objectNo, sector.Title, tail);
  });
}

void WriteGates(std::string &out, const TScene &scene, std::int32_t &objectNo) {
  WriteOut(out, "// Gates\r\n");
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    for (const TGateKind &kind : GateKinds)
      if (GateWritten(scene, c, r, kind))
        WriteObject(out, objectNo, sector.*kind.Gate, kind.Tail);
  });
}

void WriteStdMapComment(std::string &out, const TScene &scene) {
  WriteMapBlock(out, scene, "// Std map\r\n", [&](std::int32_t r, std::int32_t c) {
    const std::int32_t cell = scene.StdMapCells(r, c);
    // A blank for zero keeps the columns aligned.
    return cell == 0 ? ' ' : HexCell(cell);
  });
}

// Up counts 1, down 2, left 4 and right 8, so a sector with up and right shows 9. The flags are
// read directly, not through GateWritten, so a gate on the grid's edge counts here although no
// object is written for it.
void WriteSectMapComment(std::string &out, const TScene &scene) {
  WriteMapBlock(out, scene, "// Sect map\r\n", [&](std::int32_t r, std::int32_t c) {
    const TSector &s = scene.Sectors(r, c);
    return s.Present ? HexCell(s.GateU.Enabled + 2 * s.GateD.Enabled + 4 * s.GateL.Enabled +
                               8 * s.GateR.Enabled)
                     : ' ';
  });
}

void WriteBody(std::string &out, const TScene &scene, std::string_view mapPath,
               std::string_view stamp) {
  WriteOut(out, "// --- Generated from " + std::string(mapPath) + "   " + std::string(stamp) +
                    std::string(Eol));
  WriteOut(out, HeaderText);
  // Shared by the three writers: with three boxes drawn, the first title gets number 5.
  std::int32_t objectNo = 2;
  WriteBoxes(out, scene, objectNo);
  WriteTitles(out, scene, objectNo);
  WriteGates(out, scene, objectNo);
  if (scene.Settings.Debug & StdMapBit)
    WriteStdMapComment(out, scene);
  if (scene.Settings.Debug & SectMapBit)
    WriteSectMapComment(out, scene);
}

// Decodes the text as UTF-8 one character at a time, so that what goes into the SVG is well formed
// whatever bytes a path holds. Markup characters become entities, and what cannot stand becomes
// U+FFFD.
std::string XmlText(std::string_view text) {
  static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000}; // shorter forms are overlong
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A continuation byte where a lead byte is due gets length 0 and so counts as malformed.
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    // The size test also keeps the loop below from reading past the end of a cut-off sequence.
    bool formed = length != 0 && i + length <= text.size();
    // The shift leaves just the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; formed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      formed = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and codes beyond Unicode's range fail here: C0 80 decodes to 0,
    // below the 0x80 that two bytes must reach.
    formed =
        formed && code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // XML allows no control character but tab and line ends, which a label has no use for.
    const bool allowed = formed && code >= 0x20 && code != 0xFFFE && code != 0xFFFF;
    // A well-formed but forbidden character is replaced as a whole, so three bytes of U+FFFE yield
    // one mark.
    if (!allowed)
      out += "\xEF\xBF\xBD";
    else if (lead == '&')
      out += "&amp;";
    else if (lead == '<')
      out += "&lt;";
    else if (lead == '>')
      out += "&gt;";
    else if (lead == '"')
      out += "&quot;";
    else if (lead == '\'')
      out += "&apos;";
    else
      out.append(text.substr(i, length));
    // A malformed sequence loses only its first byte, so a good character after it survives.
    i += formed ? length : 1;
  }
  return out;
}

namespace {

// The picture uses the scene's own units, with the page's y pointing south: y = -Y.
struct TBounds {
  // The bounds start inside out, so the first Add sets all four sides. They mean nothing before
  // it.
  std::int64_t Left = std::numeric_limits<std::int64_t>::max();
  std::int64_t Top = std::numeric_limits<std::int64_t>::max();
  std::int64_t Right = std::numeric_limits<std::int64_t>::min();
  std::int64_t Bottom = std::numeric_limits<std::int64_t>::min();
  // Takes a centre and half sizes; zeros add a single point.
  void Add(std::int64_t x, std::int64_t y, std::int64_t halfWidth, std::int64_t halfHeight) {
    Left = std::min(Left, x - halfWidth);
    Right = std::max(Right, x + halfWidth);
    Top = std::min(Top, y - halfHeight);
    Bottom = std::max(Bottom, y + halfHeight);
  }
};

std::string N(std::int64_t value) {
  return std::to_string(value);
}

// The style goes in as it stands, right after the closing quote of height, so it must begin with a
// space and be valid markup.
std::string Rect(std::string_view kind, std::int64_t x, std::int64_t y, std::int64_t width,
                 std::int64_t height, std::string_view style = "") {
  return "<rect class=\"" + std::string(kind) + "\" x=\"" + N(x) + "\" y=\"" + N(y) +
         "\" width=\"" + N(width) + "\" height=\"" + N(height) + "\"" + std::string(style) + "/>\n";
}

std::string Circle(std::string_view kind, std::int64_t x, std::int64_t y, std::int64_t radius) {
  return "<circle class=\"" + std::string(kind) + "\" cx=\"" + N(x) + "\" cy=\"" + N(y) +
         "\" r=\"" + N(radius) + "\"/>\n";
}

// Only the text is escaped; kind must already be fit for an attribute.
std::string Text(std::string_view kind, std::int64_t x, std::int64_t y, std::string_view text) {
  return "<text class=\"" + std::string(kind) + "\" x=\"" + N(x) + "\" y=\"" + N(y) + "\">" +
         XmlText(text) + "</text>\n";
}

} // namespace

// Gathers shapes, counts and bounds in one walk, then sizes the legend from those bounds, then the
// view box from both, and only then writes. Sizes derive from cell: 1000 gives squares of 750,
// gate radius 71, letters of 250 and a line unit of 8.
void WritePreview(std::string &out, const TScene &scene, std::string_view mapPath) {
  const TSettings &s = scene.Settings;
  // If either step is zero or less, the cell takes the greatest of both steps and 1000. It is
  // therefore positive in every case, and the divisions by it further down are defined.
  const TGridStep step = GridStep(s);
  // Shapes follow the smaller step so that neighbouring squares never overlap.
  const std::int64_t cell =
      step.X > 0 && step.Y > 0 ? std::min(step.X, step.Y) : std::max({step.X, step.Y, 1000});
  const std::int64_t side = cell * 3 / 8 * 2; // even, so that X, Y is the square's centre
  const std::int64_t gateRadius = std::max<std::int64_t>(cell / 14, 1);
  // At least 1, as the legend divides by it.
  const std::int64_t labelSize = std::max<std::int64_t>(cell / 4, 1);
  const std::int64_t line = std::max<std::int64_t>(cell / 120, 1);

  TBounds bounds;
  // Widened before the subtraction, so that far-apart 32-bit limits cannot overflow.
  const std::int64_t extentWidth = std::int64_t{s.SizeX.Max} - s.SizeX.Min;
  const std::int64_t extentHeight = std::int64_t{s.SizeY.Max} - s.SizeY.Min;
  // With y turned round, the greatest Y is the top edge.
  bounds.Add(s.SizeX.Min, -std::int64_t{s.SizeY.Max}, 0, 0);
  bounds.Add(s.SizeX.Max, -std::int64_t{s.SizeY.Min}, 0, 0);
  // Each box stands in the middle of its cell of the used grid.
  const std::int64_t gridLeft = s.SizeX.Min - step.X / 2;
  // The first row's centre lies at SizeY.Max, so the cell's edge is half a step above: 5000 with a
  // step of 1000 gives -5500.
  const std::int64_t gridTop = -std::int64_t{s.SizeY.Max} - step.Y / 2;
  const std::int64_t gridWidth = std::int64_t{step.X} * s.GalaxyCols;
  const std::int64_t gridHeight = std::int64_t{step.Y} * s.GalaxyRows;
  bounds.Add(gridLeft, gridTop, 0, 0);
  bounds.Add(gridLeft + gridWidth, gridTop + gridHeight, 0, 0);

  // Kept apart because the walk meets the shapes mixed, while the SVG paints them group by group.
  std::string boxes, titles, gates, links;
  std::int64_t boxCount = 0, titleCount = 0, gateCount = 0, linkCount = 0;
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (Drawn(sector)) {
      // An SVG rectangle is placed by its corner, hence half a side off the centre each way.
      boxes +=
          Rect("box", sector.Box.X - side / 2, -std::int64_t{sector.Box.Y} - side / 2, side, side);
      bounds.Add(sector.Box.X, -std::int64_t{sector.Box.Y}, side / 2, side / 2);
      ++boxCount;
    }
    if (TitleWritten(sector)) {
      const std::string label = std::to_string(c) + "," + std::to_string(r);
      titles += Text("title", sector.Title.X, -std::int64_t{sector.Title.Y}, label);
      // The label's width is an estimate, two letter heights to either side of its centred anchor.
      bounds.Add(sector.Title.X, -std::int64_t{sector.Title.Y}, labelSize * 2, labelSize);
      ++titleCount;
    }
    for (const TGateKind &kind : GateKinds) {
      if (!GateWritten(scene, c, r, kind))
        continue;
      const TBodObject &gate = sector.*kind.Gate;
      gates += Circle("gate", gate.X, -std::int64_t{gate.Y}, gateRadius);
      bounds.Add(gate.X, -std::int64_t{gate.Y}, gateRadius, gateRadius);
      ++gateCount;
      // Each facing pair is joined once, from its western or northern gate.
      const std::int32_t toCol = c + kind.ToCol, toRow = r + kind.ToRow;
      // For the right gate of column 2 this is the left gate of column 3. If that one is not
      // written, the gate keeps its circle but gets no line.
      const TGateKind &back = GateKinds[kind.Facing];
      // The sum is 1 for right and down and -1 for left and up, which picks one gate of each pair.
      if (kind.ToCol + kind.ToRow > 0 && GateWritten(scene, toCol, toRow, back)) {
        const TBodObject &other = scene.Sectors(toRow, toCol).*back.Gate;
        links += "<line class=\"link\" x1=\"" + N(gate.X) + "\" y1=\"" + N(-std::int64_t{gate.Y}) +
                 "\" x2=\"" + N(other.X) + "\" y2=\"" + N(-std::int64_t{other.Y}) + "\"/>\n";
        ++linkCount;
      }
    }
  });

  // The legend goes under everything else, its letters sized to the picture.
  const std::int64_t margin = cell / 2;
  // Grows with the picture's width, so that the legend stays readable when a large map is scaled
  // down.
  const std::int64_t legendSize =
      std::max<std::int64_t>({labelSize, (bounds.Right - bounds.Left) / 70, 1});
  const std::int64_t left = bounds.Left, top = bounds.Bottom + margin;
  const std::int64_t textLeft = left + legendSize * 2;
  // Rows stand one and a half letter heights apart: with letters of 100 the baselines lie 100,
  // 250, 400 and 550 below top. Multiplying before halving loses less to integer division.
  const auto baseline = [&](int row) { return top + legendSize * (row * 3 + 2) / 2; };
  // Raised by three tenths of a letter, so that a symbol lines up with the middle of its text.
  const auto middle = [&](int row) { return baseline(row) - legendSize * 3 / 10; };
  // Built after the walk, when the counts are final. The order must match the rows of the symbols
  // below.
  const std::string lines[] = {
      "Boxes: " + N(boxCount),
      "Titles: " + N(titleCount) + ", labelled column,row",
      "Gates: " + N(gateCount) + ", " + N(linkCount) + " facing pairs joined",
      "Map: " + FileName(mapPath),
  };
  // The symbols for rows 0 to 2 carry their own fill, which overrides that of the legend's group.
  // The gate symbol grows in the ratio of legend letters to label letters.
  const std::int64_t keySide = legendSize * 4 / 5;
  std::string legend =
      Rect("key", left, middle(0) - keySide / 2, keySide, keySide,
           " fill=\"#1d3f66\" stroke=\"#6fb1ff\" stroke-width=\"" + N(line * 2) + "\"") +
      "<text class=\"key\" x=\"" + N(left) + "\" y=\"" + N(baseline(1)) + "\" font-size=\"" +
      N(legendSize * 3 / 5) + "\">c,r</text>\n" + "<circle class=\"key\" cx=\"" +
      N(left + keySide / 2) + "\" cy=\"" + N(middle(2)) + "\" r=\"" +
      N(gateRadius * legendSize / labelSize) + "\" fill=\"#ffb347\"/>\n";
  // Rows with a symbol start two letter heights further in. At three fifths of a height per letter
  // that is about 3.3 letters, counted as 4.
  std::size_t longest = 0;
  for (int row = 0; row < 4; ++row) {
    legend += Text("legend", row < 3 ? textLeft : left, baseline(row), lines[row]);
    longest = std::max(longest, lines[row].size() + (row < 3 ? 4 : 0));
  }
  // Letters are about three fifths as wide as high; a very long map name is cut by the edge.
  bounds.Add(left +
                 legendSize * static_cast<std::int64_t>(std::min<std::size_t>(longest, 80)) * 3 / 5,
             baseline(3) + legendSize / 3, 0, 0);

  // Read only now, after the legend has widened the bounds.
  const std::int64_t viewLeft = bounds.Left - margin, viewTop = bounds.Top - margin;
  const std::int64_t viewWidth = std::max<std::int64_t>(bounds.Right - bounds.Left + 2 * margin, 1);
  const std::int64_t viewHeight =
      std::max<std::int64_t>(bounds.Bottom - bounds.Top + 2 * margin, 1);
  // About 48 pixels for a cell, and at most 2000 for the longer side.
  std::int64_t width = viewWidth * 48 / cell, height = viewHeight * 48 / cell;
  // A view of 60000 by 30000 with cells of 1000 would be 2880 by 1440 pixels, and becomes 2000 by
  // 1000. Both sides shrink by the same ratio.
  if (std::max(width, height) > 2000) {
    width = viewWidth * 2000 / std::max(viewWidth, viewHeight);
    height = viewHeight * 2000 / std::max(viewWidth, viewHeight);
  }
  // A very long, thin view can divide down to 0 on its short side.
  width = std::max<std::int64_t>(width, 1);
  height = std::max<std::int64_t>(height, 1);

  const std::string font = " font-family=\"sans-serif\"";
  WriteOut(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // Width and height are pixels, the view box is in scene units; the viewer does the scaling, so
  // no shape needs converting.
  WriteOut(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + N(width) +
                    "\" height=\"" + N(height) + "\" viewBox=\"" + N(viewLeft) + " " + N(viewTop) +
                    " " + N(viewWidth) + " " + N(viewHeight) + "\">\n");
  WriteOut(out, "<title>" + XmlText("Kestrin preview of " + FileName(mapPath)) + "</title>\n");
  WriteOut(out, Rect("background", viewLeft, viewTop, viewWidth, viewHeight, " fill=\"#0b1020\""));
  // The added 1 keeps the dashes and gaps from shrinking to zero on a tiny cell.
  WriteOut(out,
           Rect("extent", s.SizeX.Min, -std::int64_t{s.SizeY.Max}, extentWidth, extentHeight,
                " fill=\"none\" stroke=\"#5a6684\" stroke-width=\"" + N(line * 2) +
                    "\" stroke-dasharray=\"" + N(cell / 4 + 1) + " " + N(cell / 8 + 1) + "\""));
  WriteOut(out, Rect("grid", gridLeft, gridTop, gridWidth, gridHeight,
                     " fill=\"none\" stroke=\"#9aa6c6\" stroke-width=\"" + N(line * 2) + "\""));
  // SVG paints in document order, so boxes must come before the titles that lie on them.
  WriteOut(out, "<g fill=\"#1d3f66\" stroke=\"#6fb1ff\" stroke-width=\"" + N(line * 2) + "\">\n" +
                    boxes + "</g>\n");
  WriteOut(out, "<g fill=\"#ffffff\" font-size=\"" + N(labelSize) + "\"" + font +
                    " text-anchor=\"middle\">\n" + titles + "</g>\n");
  // Written before the gates, whose circles then cover the ends of the lines.
  WriteOut(out, "<g stroke=\"#ffb347\" stroke-width=\"" + N(line * 6) + "\">\n" + links + "</g>\n");
  WriteOut(out, "<g fill=\"#ffb347\" stroke=\"#0b1020\" stroke-width=\"" + N(line * 2) + "\">\n" +
                    gates + "</g>\n");
  WriteOut(out, "<g fill=\"#d8dcea\" font-size=\"" + N(legendSize) + "\"" + font + ">\n" + legend +
                    "</g>\n");
  WriteOut(out, "</svg>\n");
}

} // namespace ks
