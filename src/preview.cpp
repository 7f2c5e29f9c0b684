#include "preview.h"

#include "layout.h"
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ks {

std::string XmlText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    // XML allows no control character but tab and line ends, which a label has no use for.
    const bool allowed = length != 0 && code >= 0x20 && code != 0xFFFE && code != 0xFFFF;
    if (!allowed)
      out += "\xEF\xBF\xBD";
    else if (code == '&')
      out += "&amp;";
    else if (code == '<')
      out += "&lt;";
    else if (code == '>')
      out += "&gt;";
    else if (code == '"')
      out += "&quot;";
    else if (code == '\'')
      out += "&apos;";
    else
      out.append(text.substr(i, length));
    // A malformed sequence loses only its first byte, so a good character after it survives.
    i += length != 0 ? length : 1;
  }
  return out;
}

namespace {

// The picture uses the scene's own units, with the page's y pointing south: y = -Y.
struct TBounds {
  std::int64_t Left = std::numeric_limits<std::int64_t>::max();
  std::int64_t Top = std::numeric_limits<std::int64_t>::max();
  std::int64_t Right = std::numeric_limits<std::int64_t>::min();
  std::int64_t Bottom = std::numeric_limits<std::int64_t>::min();
  void Add(std::int64_t x, std::int64_t y, std::int64_t halfWidth, std::int64_t halfHeight) {
    Left = std::min(Left, x - halfWidth);
    Right = std::max(Right, x + halfWidth);
    Top = std::min(Top, y - halfHeight);
    Bottom = std::max(Bottom, y + halfHeight);
  }
};

constexpr const char *Font = " font-family=\"sans-serif\"";

std::string N(std::int64_t value) {
  return std::to_string(value);
}

std::string Rect(std::string_view kind, std::int64_t x, std::int64_t y, std::int64_t width,
                 std::int64_t height, std::string_view style = "") {
  return "<rect class=\"" + std::string(kind) + "\" x=\"" + N(x) + "\" y=\"" + N(y) +
         "\" width=\"" + N(width) + "\" height=\"" + N(height) + "\"" + std::string(style) + "/>\n";
}

std::string Circle(std::string_view kind, std::int64_t x, std::int64_t y, std::int64_t radius) {
  return "<circle class=\"" + std::string(kind) + "\" cx=\"" + N(x) + "\" cy=\"" + N(y) +
         "\" r=\"" + N(radius) + "\"/>\n";
}

std::string Text(std::string_view kind, std::int64_t x, std::int64_t y, std::string_view text) {
  return "<text class=\"" + std::string(kind) + "\" x=\"" + N(x) + "\" y=\"" + N(y) + "\">" +
         XmlText(text) + "</text>\n";
}

// Sizes of the shapes, from the grid's step; the page's y points south: y = -Y.
struct TGeometry {
  TGridStep Step;
  std::int64_t Cell = 0; // the smaller step, so that neighbouring squares never overlap
  std::int64_t Side = 0; // even, so that X, Y is the square's centre
  std::int64_t GateRadius = 0;
  std::int64_t LabelSize = 0;
  std::int64_t Line = 0;
  std::int64_t GridLeft = 0; // each box stands in the middle of its cell of the used grid
  std::int64_t GridTop = 0;
  std::int64_t GridWidth = 0;
  std::int64_t GridHeight = 0;
};

TGeometry Geometry(const TSettings &s) {
  TGeometry g;
  g.Step = GridStep(s);
  g.Cell = g.Step.X > 0 && g.Step.Y > 0 ? std::min(g.Step.X, g.Step.Y)
                                        : std::max({g.Step.X, g.Step.Y, 1000});
  g.Side = g.Cell * 3 / 8 * 2;
  g.GateRadius = std::max<std::int64_t>(g.Cell / 14, 1);
  g.LabelSize = std::max<std::int64_t>(g.Cell / 4, 1);
  g.Line = std::max<std::int64_t>(g.Cell / 120, 1);
  g.GridLeft = s.SizeX.Min - g.Step.X / 2;
  g.GridTop = -std::int64_t{s.SizeY.Max} - g.Step.Y / 2;
  g.GridWidth = std::int64_t{g.Step.X} * s.GalaxyCols;
  g.GridHeight = std::int64_t{g.Step.Y} * s.GalaxyRows;
  return g;
}

// One shape for each box, title and gate line of the scene, and a line for each facing pair.
struct TShapes {
  std::string Boxes, Titles, Gates, Links;
  std::int64_t BoxCount = 0, TitleCount = 0, GateCount = 0, LinkCount = 0;
};

TShapes Shapes(const TScene &scene, const TGeometry &g, TBounds &bounds) {
  TShapes shapes;
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (Drawn(sector)) {
      shapes.Boxes += Rect("box", sector.Box.X - g.Side / 2,
                           -std::int64_t{sector.Box.Y} - g.Side / 2, g.Side, g.Side);
      bounds.Add(sector.Box.X, -std::int64_t{sector.Box.Y}, g.Side / 2, g.Side / 2);
      ++shapes.BoxCount;
    }
    if (TitleWritten(sector)) {
      const std::string label = std::to_string(c) + "," + std::to_string(r);
      shapes.Titles += Text("title", sector.Title.X, -std::int64_t{sector.Title.Y}, label);
      bounds.Add(sector.Title.X, -std::int64_t{sector.Title.Y}, g.LabelSize * 2, g.LabelSize);
      ++shapes.TitleCount;
    }
    for (const TGateSide &side : GateSides) {
      if (!GateWritten(scene, c, r, side))
        continue;
      const TBodObject &gate = sector.*side.Gate;
      shapes.Gates += Circle("gate", gate.X, -std::int64_t{gate.Y}, g.GateRadius);
      bounds.Add(gate.X, -std::int64_t{gate.Y}, g.GateRadius, g.GateRadius);
      ++shapes.GateCount;
      // Each facing pair is joined once, from its western or northern gate.
      const std::int32_t toCol = c + side.ToCol, toRow = r + side.ToRow;
      const TGateSide &back = GateSides[side.Facing];
      if (side.ToCol + side.ToRow > 0 && GateWritten(scene, toCol, toRow, back)) {
        const TBodObject &other = scene.Sectors(toRow, toCol).*back.Gate;
        shapes.Links += "<line class=\"link\" x1=\"" + N(gate.X) + "\" y1=\"" +
                        N(-std::int64_t{gate.Y}) + "\" x2=\"" + N(other.X) + "\" y2=\"" +
                        N(-std::int64_t{other.Y}) + "\"/>\n";
        ++shapes.LinkCount;
      }
    }
  });
  return shapes;
}

// The legend goes under everything else, its letters sized to the picture.
std::string Legend(const TShapes &shapes, const TGeometry &g, std::string_view mapPath,
                   TBounds &bounds) {
  const std::int64_t margin = g.Cell / 2;
  const std::int64_t legendSize =
      std::max<std::int64_t>({g.LabelSize, (bounds.Right - bounds.Left) / 70, 1});
  const std::int64_t left = bounds.Left, top = bounds.Bottom + margin;
  const std::int64_t textLeft = left + legendSize * 2;
  const auto baseline = [&](int row) { return top + legendSize * (row * 3 + 2) / 2; };
  const auto middle = [&](int row) { return baseline(row) - legendSize * 3 / 10; };
  const std::string lines[] = {
      "Boxes: " + N(shapes.BoxCount),
      "Titles: " + N(shapes.TitleCount) + ", labelled column,row",
      "Gates: " + N(shapes.GateCount) + ", " + N(shapes.LinkCount) + " facing pairs joined",
      "Map: " + FileName(mapPath),
  };
  const std::int64_t keySide = legendSize * 4 / 5;
  std::string legend =
      Rect("key", left, middle(0) - keySide / 2, keySide, keySide,
           " fill=\"#1d3f66\" stroke=\"#6fb1ff\" stroke-width=\"" + N(g.Line * 2) + "\"") +
      "<text class=\"key\" x=\"" + N(left) + "\" y=\"" + N(baseline(1)) + "\" font-size=\"" +
      N(legendSize * 3 / 5) + "\">c,r</text>\n" + "<circle class=\"key\" cx=\"" +
      N(left + keySide / 2) + "\" cy=\"" + N(middle(2)) + "\" r=\"" +
      N(g.GateRadius * legendSize / g.LabelSize) + "\" fill=\"#ffb347\"/>\n";
  std::size_t longest = 0;
  for (int row = 0; row < 4; ++row) {
    legend += Text("legend", row < 3 ? textLeft : left, baseline(row), lines[row]);
    longest = std::max(longest, lines[row].size() + (row < 3 ? 4 : 0));
  }
  // Letters are about three fifths as wide as high; a very long map name is cut by the edge.
  bounds.Add(left +
                 legendSize * static_cast<std::int64_t>(std::min<std::size_t>(longest, 80)) * 3 / 5,
             baseline(3) + legendSize / 3, 0, 0);
  return "<g fill=\"#d8dcea\" font-size=\"" + N(legendSize) + "\"" + Font + ">\n" + legend +
         "</g>\n";
}

} // namespace

void WritePreview(std::string &out, const TScene &scene, std::string_view mapPath) {
  const TSettings &s = scene.Settings;
  const TGeometry g = Geometry(s);
  TBounds bounds;
  bounds.Add(s.SizeX.Min, -std::int64_t{s.SizeY.Max}, 0, 0);
  bounds.Add(s.SizeX.Max, -std::int64_t{s.SizeY.Min}, 0, 0);
  bounds.Add(g.GridLeft, g.GridTop, 0, 0);
  bounds.Add(g.GridLeft + g.GridWidth, g.GridTop + g.GridHeight, 0, 0);
  const TShapes shapes = Shapes(scene, g, bounds);
  const std::string legend = Legend(shapes, g, mapPath, bounds);

  const std::int64_t margin = g.Cell / 2;
  const std::int64_t viewLeft = bounds.Left - margin, viewTop = bounds.Top - margin;
  const std::int64_t viewWidth = std::max<std::int64_t>(bounds.Right - bounds.Left + 2 * margin, 1);
  const std::int64_t viewHeight =
      std::max<std::int64_t>(bounds.Bottom - bounds.Top + 2 * margin, 1);
  // About 48 pixels for a cell, and at most 2000 for the longer side.
  std::int64_t width = viewWidth * 48 / g.Cell, height = viewHeight * 48 / g.Cell;
  if (std::max(width, height) > 2000) {
    width = viewWidth * 2000 / std::max(viewWidth, viewHeight);
    height = viewHeight * 2000 / std::max(viewWidth, viewHeight);
  }
  width = std::max<std::int64_t>(width, 1);
  height = std::max<std::int64_t>(height, 1);

  const std::int64_t extentWidth = std::int64_t{s.SizeX.Max} - s.SizeX.Min;
  const std::int64_t extentHeight = std::int64_t{s.SizeY.Max} - s.SizeY.Min;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + N(width) +
         "\" height=\"" + N(height) + "\" viewBox=\"" + N(viewLeft) + " " + N(viewTop) + " " +
         N(viewWidth) + " " + N(viewHeight) + "\">\n";
  out += "<title>" + XmlText("Kestrin preview of " + FileName(mapPath)) + "</title>\n";
  out += Rect("background", viewLeft, viewTop, viewWidth, viewHeight, " fill=\"#0b1020\"");
  out += Rect("extent", s.SizeX.Min, -std::int64_t{s.SizeY.Max}, extentWidth, extentHeight,
              " fill=\"none\" stroke=\"#5a6684\" stroke-width=\"" + N(g.Line * 2) +
                  "\" stroke-dasharray=\"" + N(g.Cell / 4 + 1) + " " + N(g.Cell / 8 + 1) + "\"");
  out += Rect("grid", g.GridLeft, g.GridTop, g.GridWidth, g.GridHeight,
              " fill=\"none\" stroke=\"#9aa6c6\" stroke-width=\"" + N(g.Line * 2) + "\"");
  out += "<g fill=\"#1d3f66\" stroke=\"#6fb1ff\" stroke-width=\"" + N(g.Line * 2) + "\">\n" +
         shapes.Boxes + "</g>\n";
  out += "<g fill=\"#ffffff\" font-size=\"" + N(g.LabelSize) + "\"" + Font +
         " text-anchor=\"middle\">\n" + shapes.Titles + "</g>\n";
  out +=
      "<g stroke=\"#ffb347\" stroke-width=\"" + N(g.Line * 6) + "\">\n" + shapes.Links + "</g>\n";
  out += "<g fill=\"#ffb347\" stroke=\"#0b1020\" stroke-width=\"" + N(g.Line * 2) + "\">\n" +
         shapes.Gates + "</g>\n";
  out += legend;
  out += "</svg>\n";
}

} // namespace ks
