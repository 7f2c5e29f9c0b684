/*
 * Draws the scene, the map's gates and the findings as one SVG document, appended to the caller's
 * string. Gates are first indexed by side, and those that stand on no side get a place inside
 * their box. The Add functions then collect element text and counts in one TShapes, and several of
 * them widen one TBounds. Sectors must come before links, which bend around the markers that
 * sectors leave behind, and the axes follow the problems, as they are placed from the bounds
 * reached so far. The legend needs the final counts, and the view is measured after it. The layers
 * are written in painting order, not in the order of collection.
 */
#include "preview.h"

#include "layout.h"
#include "paths.h"
#include "preview_places.h"
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace ks {

namespace {

using svg::Number;
using svg::XmlText;

std::string N(std::int64_t value) {
  return Number(value);
}

// The picture's colours, each named once.
namespace colour {
constexpr std::string_view Background = "#0b1020", Box = "#2b5f9e", BoxEdge = "#8cc4ff",
                           EmptyBox = "#0f1829", EmptyEdge = "#3a5378", Gate = "#ffb347",
                           Xenon = "#c77dff", Error = "#ff3b3b", Warning = "#ffe14d",
                           Grid = "#9aa6c6", Extent = "#5a6684", Axis = "#8d98b8",
                           Title = "#ffffff", Legend = "#d8dcea";
} // namespace colour

std::string Paint(std::string_view fill, std::string_view stroke) {
  return svg::Attribute("fill", fill) + svg::Attribute("stroke", stroke);
}

std::string Element(std::string_view name, std::string_view kind, const std::string &attributes,
                    std::string_view hover = "") {
  return svg::Element(name, kind, attributes, hover);
}

std::string RectAt(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return svg::RectAt(x, y, width, height);
}

std::string CircleAt(TPoint at, std::int64_t radius) {
  return svg::CircleAt(at.X, at.Y, radius);
}

std::string LineAt(TPoint from, TPoint to) {
  return svg::LineAt(from.X, from.Y, to.X, to.Y);
}

std::string Text(std::string_view kind, TPoint at, std::string_view text,
                 const std::string &more = "") {
  return svg::Text(kind, at.X, at.Y, text, more);
}

// The room that the drawing takes so far, in picture units with y growing downwards. It starts
// inside out, so that the first Add sets all four sides. Width and Height have a meaning only
// after an Add, which WritePreview makes sure of by adding the extent and the grid first.
struct TBounds {
  std::int64_t Left = std::numeric_limits<std::int64_t>::max();
  std::int64_t Top = std::numeric_limits<std::int64_t>::max();
  std::int64_t Right = std::numeric_limits<std::int64_t>::min();
  std::int64_t Bottom = std::numeric_limits<std::int64_t>::min();
  void Add(const TRect &r) {
    Left = std::min(Left, r.Left);
    Top = std::min(Top, r.Top);
    Right = std::max(Right, r.Right);
    Bottom = std::max(Bottom, r.Bottom);
  }
  // Takes the square around a point: half 5 at (10, 20) adds 5 to 15 across and 15 to 25 down.
  void Add(TPoint at, std::int64_t half) {
    Add({at.X - half, at.Y - half, at.X + half, at.Y + half});
  }
  std::int64_t Width() const { return Right - Left; }
  std::int64_t Height() const { return Bottom - Top; }
};

// Columns and rows of the grid count from 1, the map's x and y from 0: column 1, row 3 reads "x 0,
// y 2".
std::string MapXY(std::int32_t c, std::int32_t r) {
  return "x " + N(c - 1) + ", y " + N(r - 1);
}

// The map's gate of each side of each sector: the first in document order, whose marker the
// hover describes.
using TGateIndex = std::map<std::tuple<std::int32_t, std::int32_t, std::size_t>, std::size_t>;

// The side's index is its distance from the start of GateSides, so the gate must have a side, and
// Side must point into that very array.
std::size_t SideOf(const TMapGate &gate) {
  return static_cast<std::size_t>(gate.Side - GateSides);
}

// Keys hold grid columns and rows, one more than the sector's X and Y. Because try_emplace leaves
// an existing entry alone, a second gate on the same side of the same sector does not displace the
// first. Gates with no side, or with a sector index past the end, are left out, so lookups need no
// further check of the sector.
TGateIndex IndexGates(const TMapSurvey &survey) {
  TGateIndex index;
  for (std::size_t i = 0; i < survey.Gates.size(); ++i) {
    const TMapGate &gate = survey.Gates[i];
    if (gate.Side != nullptr && gate.Sector < survey.Sectors.size()) {
      const TMapSector &sector = survey.Sectors[gate.Sector];
      index.try_emplace({sector.X + 1, sector.Y + 1, SideOf(gate)}, i);
    }
  }
  return index;
}

std::string LineText(const TPlace &place) {
  return place.Line != 0 ? "line " + N(static_cast<std::int64_t>(place.Line)) : "";
}

// A gid that GidSide has no name for is shown by its number, as in "gate 7".
std::string TargetGateName(std::int32_t gid) {
  const std::string_view side = GidSide(gid);
  return side.empty() ? "gate " + N(gid) : std::string(side);
}

std::string GateHover(const TMapSurvey &survey, const TGateIndex &index, std::int32_t c,
                      std::int32_t r, std::size_t side) {
  // A side that is not in the index has a marker in the scene but no gate in the map. Its hover
  // then names the neighbouring cell, found by the side's own column and row steps.
  const TGateSide &s = GateSides[side];
  std::string hover = "The " + std::string(GateSides[side].Name) + " gate of " + MapXY(c, r);
  const auto found = index.find({c, r, side});
  if (found == index.end())
    return hover + ", towards " + MapXY(c + s.ToCol, r + s.ToRow);
  // The target is told only when both gx and gy are present; with one of them missing the gate
  // counts as leading nowhere.
  const TMapGate &gate = survey.Gates[found->second];
  if (gate.Gx && gate.Gy)
    hover += ", leads to x " + N(*gate.Gx) + ", y " + N(*gate.Gy);
  else
    hover += ", leads nowhere (no gx or gy)";
  if (gate.Gtid)
    hover += ", to its " + TargetGateName(*gate.Gtid) + " gate";
  if (gate.Place.Line != 0)
    hover += "; " + LineText(gate.Place);
  return hover;
}

// Whether the picture draws the marker of a side of a box: the scene's, or light, the map's that
// the selection leaves out.
bool SideDrawn(const TScene &scene, const TGateIndex &gates, std::int32_t c, std::int32_t r,
               std::size_t side) {
  return GateWritten(scene, c, r, GateSides[side]) || gates.contains({c, r, side});
}

// A gate drawn inside its box, as it stands on no edge: a gate on no side of the grid (the game's
// maps have them) or a Xenon gate. The scene has no marker for it.
bool DrawnInside(const TMapGate &gate) {
  return gate.Side == nullptr;
}

// Where the picture draws each gate on no side and each Xenon gate, by its index, inside the box
// of its drawn sector.
using TInsidePlaces = std::map<std::size_t, TPoint>;

TInsidePlaces PlaceInsideGates(const TScene &scene, const TMapSurvey &survey,
                               const TGateIndex &sides, const TGatePlaces &places) {
  // Gates are gathered by cell first, because the place of each depends on how many share its box.
  // The indexes stay in document order within a cell.
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::size_t>> ofCell;
  for (std::size_t i = 0; i < survey.Gates.size(); ++i) {
    const TMapGate &gate = survey.Gates[i];
    if (!DrawnInside(gate) || gate.Sector >= survey.Sectors.size())
      continue;
    const TMapSector &sector = survey.Sectors[gate.Sector];
    const std::int32_t c = sector.X + 1, r = sector.Y + 1;
    // The grid test must come before the scene is asked for the sector, as the map may hold
    // sectors beyond the grid. A gate of such a sector, or of one that is not drawn, gets no place
    // and so no marker.
    if (InGrid(c, r, MaxCols, MaxRows) && Drawn(scene.Sectors(r, c)))
      ofCell[{c, r}].push_back(i);
  }
  TInsidePlaces at;
  for (const auto &[cell, gates] : ofCell) {
    // The sides that already carry a marker, light ones included, are handed over along with the
    // gate's number and the count, so that the place inside the box can take them into account.
    std::vector<std::size_t> drawn;
    for (std::size_t side = 0; side < std::size(GateSides); ++side)
      if (SideDrawn(scene, sides, cell.first, cell.second, side))
        drawn.push_back(side);
    for (std::size_t k = 0; k < gates.size(); ++k)
      at.emplace(gates[k], places.Inside(cell.first, cell.second, k, gates.size(), drawn));
  }
  return at;
}

std::string InsideHover(const TMapSurvey &survey, const TMapGate &gate) {
  // The sector index is not checked here. The caller passes gates from TInsidePlaces, which holds
  // none whose sector index is out of range.
  const TMapSector &sector = survey.Sectors[gate.Sector];
  // A Xenon gate returns early, so any gx, gy or gtid that it carries in the map is not shown.
  if (gate.Xenon)
    return "A Xenon gate of " + MapXY(sector.X + 1, sector.Y + 1) + " (s=\"" + gate.Code +
           "\"), which leads nowhere and has no marker in the scene" +
           (gate.Place.Line != 0 ? "; " + LineText(gate.Place) : "");
  std::string hover = "A gate on no side of " + MapXY(sector.X + 1, sector.Y + 1) + " (s=\"" +
                      gate.Code + "\"" + (gate.Gid ? ", gid " + N(*gate.Gid) : "") +
                      "), which the scene has no marker for";
  if (gate.Gx && gate.Gy)
    hover += ", leads to x " + N(*gate.Gx) + ", y " + N(*gate.Gy);
  if (gate.Gtid)
    hover += ", to its " + TargetGateName(*gate.Gtid) + " gate";
  if (gate.Place.Line != 0)
    hover += "; " + LineText(gate.Place);
  return hover;
}

// Drawn lighter than the scene's markers.
const std::string Faint = svg::Attribute("opacity", "0.45");
// A Xenon gate: a ring of its own.
const std::string XenonMark = Paint(colour::Background, colour::Xenon);
// A cell of the grid where the map has no sector: dark, only outlined.
const std::string EmptyBox = Paint(colour::EmptyBox, colour::EmptyEdge);

// The text of each layer is kept apart because layers are painted in another order than they are
// made. The counts are for the legend: BoxCount covers every box drawn, MapBoxCount those of them
// that are sectors of the map, and LightCount the side gates that have no marker in the scene.
struct TShapes {
  std::string Axes, Boxes, Titles, Gates, Links, Arrows, Problems;
  std::int64_t BoxCount = 0, MapBoxCount = 0, TitleCount = 0, GateCount = 0, NoSideCount = 0,
               XenonCount = 0, LightCount = 0, LinkCount = 0, ArrowCount = 0, ProblemCount = 0,
               Unplaced = 0;
  std::vector<TRect> Markers; // the room of every gate marker, for the links to pass clear of
};

// Above and left of everything drawn, so that they cover no title.
void AddAxes(const TSettings &s, const TGeometry &g, TShapes &shapes, TBounds &bounds) {
  const std::int64_t size = g.AxisSize;
  // Both are fixed before any label is added. The labels widen the bounds themselves, so reading
  // the bounds inside the loops would push each label further out than the one before.
  const std::int64_t top = bounds.Top - size / 2, left = bounds.Left - size / 2;
  for (std::int32_t c = 1; c <= s.GalaxyCols; ++c) {
    const TPoint at{BoxAt(s, c, 1).X, top};
    const std::string label = N(c - 1);
    shapes.Axes += Text("axis", at, label, svg::Attribute("text-anchor", "middle"));
    // A column label is centred on its x, so half of its width goes to each side of the bounds.
    const std::int64_t half = svg::TextWidth(label, size) / 2;
    bounds.Add({at.X - half, at.Y - size - g.Line, at.X + half, at.Y});
  }
  for (std::int32_t r = 1; r <= s.GalaxyRows; ++r) {
    // SVG text stands on its baseline, so the row label is lowered by about a third of its size to
    // sit level with the middle of the box: at size 100 the baseline is 35 units below the centre.
    const TPoint at{left, BoxAt(s, 1, r).Y + size * 35 / 100};
    const std::string label = N(r - 1);
    shapes.Axes += Text("axis", at, label, svg::Attribute("text-anchor", "end"));
    bounds.Add(
        {at.X - svg::TextWidth(label, size), at.Y - size - g.Line, at.X, at.Y + size * 3 / 10});
  }
}

void AddSectors(const TScene &scene, const TMapSurvey &survey, const TGateIndex &gates,
                const TInsidePlaces &inside, const TGeometry &g, const TGatePlaces &places,
                TShapes &shapes, TBounds &bounds) {
  // Serves two questions. That a cell is present says that the map has a sector there, and its
  // value gives the line to show, where 0 is no line. Of two sectors in one cell the first one's
  // line is kept.
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> lines;
  for (const TMapSector &sector : survey.Sectors)
    lines.try_emplace({sector.X + 1, sector.Y + 1}, sector.Place.Line);
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (!Drawn(sector))
      return;
    // The centre of the box, already in picture coordinates, which is why half a side is taken off
    // for the rectangle's corner.
    const TPoint box = BoxAt(scene.Settings, c, r);
    const std::string code = SectorCode(c, r, '0');
    std::string hover = "Sector " + MapXY(c, r) + " of the map (column " + N(c) + ", row " + N(r) +
                        " of the grid): box " + code;
    if (TitleWritten(sector))
      hover += ", title 1" + code + " \"" + TitleLabel(c, r) + "\"";
    if (const auto line = lines.find({c, r}); line != lines.end() && line->second != 0)
      hover += "; line " + N(static_cast<std::int64_t>(line->second));
    // A sector of the map is filled, a cell without one only outlined.
    const bool ofMap = lines.contains({c, r});
    shapes.Boxes += Element("rect", ofMap ? "sector map" : "sector empty",
                            RectAt(box.X - g.Side / 2, box.Y - g.Side / 2, g.Side, g.Side) +
                                (ofMap ? "" : EmptyBox),
                            hover);
    bounds.Add(box, g.Side / 2);
    ++shapes.BoxCount;
    // The flag adds 1 for a sector of the map and 0 for an empty cell, and the difference of the
    // two counts becomes the legend's row of outlined boxes.
    shapes.MapBoxCount += ofMap;
    if (TitleWritten(sector)) {
      // The scene's y grows upwards and the picture's downwards, so the sign turns: a title at y
      // 300 is drawn at -300. It is widened to 64 bits first, so that the negation cannot
      // overflow.
      shapes.Titles +=
          Text("title", {sector.Title.X, -std::int64_t{sector.Title.Y}}, TitleLabel(c, r));
      ++shapes.TitleCount;
    }
    for (std::size_t side = 0; side < std::size(GateSides); ++side) {
      // A gate of the map that the selection leaves out is drawn light.
      if (!SideDrawn(scene, gates, c, r, side))
        continue;
      // A written gate has its marker in the scene. Otherwise SideDrawn let it through because the
      // map has a gate there, and it is drawn faint with a note in its hover.
      const bool written = GateWritten(scene, c, r, GateSides[side]);
      const TPoint at = places.At(c, r, side);
      shapes.Gates += Element("circle", written ? "gate" : "gate light",
                              CircleAt(at, g.GateRadius) + (written ? "" : Faint),
                              GateHover(survey, gates, c, r, side) +
                                  (written ? "" : "; the scene has no marker for it"));
      bounds.Add(at, g.GateRadius);
      // AddLinks routes around these rectangles, so all markers must be collected before the first
      // link is laid.
      shapes.Markers.push_back(places.Marker(at));
      // The condition picks which counter goes up, so the legend's main gate count holds only
      // gates that the scene has a marker for.
      ++(written ? shapes.GateCount : shapes.LightCount);
    }
  });
  // These markers come after all the sectors' own and go into the same group. A gate on no side
  // takes the group's colours, while a Xenon gate carries its own fill and stroke, which win over
  // what it would inherit.
  for (const auto &[index, at] : inside) {
    const bool xenon = survey.Gates[index].Xenon;
    shapes.Gates += Element("circle", xenon ? "gate xenon" : "gate noside",
                            CircleAt(at, g.GateRadius) + Faint + (xenon ? XenonMark : ""),
                            InsideHover(survey, survey.Gates[index]));
    shapes.Markers.push_back(places.Marker(at));
    ++(xenon ? shapes.XenonCount : shapes.NoSideCount);
  }
  // The room of the titles comes from the places, which know each title's rectangle, and not from
  // the text written above.
  for (const TRect &title : places.Titles())
    bounds.Add(title);
}

// Where the picture draws a gate of the map; none for a gate that it does not draw.
std::optional<TPoint> MarkerAt(const TScene &scene, const TMapSurvey &survey,
                               const TGatePlaces &places, const TInsidePlaces &inside,
                               std::size_t index) {
  const TMapGate &gate = survey.Gates[index];
  if (gate.Sector >= survey.Sectors.size())
    return std::nullopt;
  const TMapSector &sector = survey.Sectors[gate.Sector];
  const std::int32_t c = sector.X + 1, r = sector.Y + 1;
  // A gate on a side has a marker only when its box is drawn. If it is not, the lookup below finds
  // nothing either, as the inside places hold only gates without a side.
  if (gate.Side != nullptr && InGrid(c, r, MaxCols, MaxRows) && Drawn(scene.Sectors(r, c)))
    return places.At(c, r, SideOf(gate));
  if (const auto found = inside.find(index); found != inside.end())
    return found->second;
  return std::nullopt;
}

void AddLinks(const TScene &scene, const TMapSurvey &survey, const TGeometry &g,
              const TGatePlaces &places, const TInsidePlaces &inside, TShapes &shapes) {
  const auto markerAt = [&](std::size_t index) {
    return MarkerAt(scene, survey, places, inside, index);
  };
  // A link is drawn only when both of its gates have a marker, and the legend counts just the
  // links that are drawn.
  for (const TGateLink &link : TwoWayLinks(survey)) {
    const std::optional<TPoint> fromAt = markerAt(link.From), toAt = markerAt(link.To);
    if (!fromAt || !toAt)
      continue;
    const TMapGate &from = survey.Gates[link.From], &to = survey.Gates[link.To];
    // Names one end for the hover, with its line where it is known. The sector index needs no
    // check, since MarkerAt has already found a place for both gates.
    const auto end = [&](const TMapGate &gate) {
      const TMapSector &sector = survey.Sectors[gate.Sector];
      std::string text = (gate.Side ? "the " + std::string(gate.Side->Name) + " gate of "
                                    : std::string("the gate on no side of ")) +
                         MapXY(sector.X + 1, sector.Y + 1);
      return gate.Place.Line != 0 ? text + " (" + LineText(gate.Place) + ")" : text;
    };
    const auto written = [&](const TMapGate &gate) {
      const TMapSector &sector = survey.Sectors[gate.Sector];
      return gate.Side != nullptr && GateWritten(scene, sector.X + 1, sector.Y + 1, *gate.Side);
    };
    // One end without a marker in the scene is enough to make the whole link faint.
    const bool light = !written(from) || !written(to);
    // A link that would cross another gate's marker bends clear of it.
    const std::vector<TPoint> route = LinkRoute(*fromAt, *toAt, shapes.Markers, g);
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    for (const TPoint &at : route)
      points.emplace_back(at.X, at.Y);
    // A route of two points is straight and becomes a plain line; one with bends between becomes a
    // polyline. Its ends are the marker positions themselves, and the markers, painted later,
    // cover them.
    shapes.Links +=
        Element(route.size() == 2 ? "line" : "polyline", light ? "link light" : "link",
                (route.size() == 2 ? LineAt(route.front(), route.back()) : svg::PointsAt(points)) +
                    (light ? Faint : ""),
                "A two-way link between " + end(from) + " and " + end(to));
    ++shapes.LinkCount;
  }
}

// Only an error is red; every other level, a note included, is yellow, which the legend calls a
// warning.
std::string ProblemColour(Severity level) {
  return std::string(level == Severity::Error ? colour::Error : colour::Warning);
}

// A point of the segment from `from` towards `to`, `before` short of `to`.
TPoint Short(TPoint from, TPoint to, double before) {
  // From (0, 0) to (100, 0) with 30 to spare, k is 0.7 and the point is (70, 0). When the points
  // are no further apart than that distance the start is returned, which also keeps two equal
  // points from a division by zero.
  const double dx = double(to.X - from.X), dy = double(to.Y - from.Y);
  const double length = std::hypot(dx, dy);
  if (length <= before)
    return from;
  const double k = (length - before) / length;
  return {from.X + std::llround(dx * k), from.Y + std::llround(dy * k)};
}

// Where the segment from `from` (inside the rectangle) towards `to` leaves the rectangle.
TPoint Leaving(TPoint from, TPoint to, const TRect &rect) {
  // The share of the way at which the segment first meets a side. In a rectangle from 0 to 100
  // both ways, going from (50, 50) to (250, 50) gives 50 / 200 = 0.25, so the point is (100, 50).
  // Starting at 1 leaves a target inside the rectangle where it is. A direction of zero is
  // skipped, as it can neither cross a side nor be divided by.
  double t = 1;
  const double dx = double(to.X - from.X), dy = double(to.Y - from.Y);
  if (dx > 0)
    t = std::min(t, double(rect.Right - from.X) / dx);
  if (dx < 0)
    t = std::min(t, double(rect.Left - from.X) / dx);
  if (dy > 0)
    t = std::min(t, double(rect.Bottom - from.Y) / dy);
  if (dy < 0)
    t = std::min(t, double(rect.Top - from.Y) / dy);
  // A start already outside gives a negative share; it is held at the start instead of running
  // backwards.
  t = std::max(t, 0.0);
  return {from.X + std::llround(dx * t), from.Y + std::llround(dy * t)};
}

// A gate that leads one way, or to a sector that the map does not hold, points at its target:
// the target's gate marker, else the target's cell, else the edge of the grid towards it.
void AddArrows(const TScene &scene, const TMapSurvey &survey, const TFindings &findings,
               const TInsidePlaces &inside, const TGeometry &g, const TGatePlaces &places,
               TShapes &shapes) {
  const TSettings &s = scene.Settings;
  // Its sides come from the same geometry as the drawn grid rectangle, so an arrow out of the
  // galaxy ends right on the drawn line.
  const TRect grid{g.GridLeft, g.GridTop, g.GridLeft + g.GridWidth, g.GridTop + g.GridHeight};
  // The gates of each side of each cell, in document order, so that a target is found in one
  // look however many gates lead one way.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<std::size_t>> ofSide;
  for (std::size_t i = 0; i < survey.Gates.size(); ++i) {
    const TMapGate &other = survey.Gates[i];
    // The key uses the gate's gid, because a target is named by cell and gtid. A gate without a
    // gid cannot be named that way and is left out.
    if (other.Gid && other.Sector < survey.Sectors.size())
      ofSide[{survey.Sectors[other.Sector].X + 1, survey.Sectors[other.Sector].Y + 1, *other.Gid}]
          .push_back(i);
  }
  for (const TFinding &finding : findings) {
    // Only findings about where a gate leads give an arrow; the others are shown by AddProblems
    // alone.
    if (!finding.Lead || finding.Gate >= survey.Gates.size())
      continue;
    const TMapGate &gate = survey.Gates[finding.Gate];
    const std::optional<TPoint> from = MarkerAt(scene, survey, places, inside, finding.Gate);
    // Without a marker there is no start, and without both gx and gy no direction.
    if (!from || !gate.Gx || !gate.Gy)
      continue;
    const std::int32_t c = *gate.Gx + 1, r = *gate.Gy + 1;
    std::optional<TPoint> target;
    // A missing gtid is looked up as 0, but the test that follows throws that result away, so that
    // a gate with gid 0 is not taken for the target by mistake. Of several matches the first that
    // has a marker is used.
    if (const auto side = ofSide.find({c, r, gate.Gtid.value_or(0)});
        gate.Gtid && side != ofSide.end())
      for (std::size_t i = 0; i < side->second.size() && !target; ++i)
        target = MarkerAt(scene, survey, places, inside, side->second[i]);
    TPoint end;
    // Markers are painted over arrows, so the tip stops outside the circle: with a radius of 40 it
    // ends 60 from the centre, 20 clear of the rim.
    if (target)
      end = Short(*from, *target, double(g.GateRadius) * 1.5);
    else if (InGalaxy(s, c, r))
      end = BoxAt(s, c, r);
    else
      end = Leaving(*from, BoxAt(s, c, r), grid);
    // Measured backwards from the end, so that the shaft begins on the rim of the gate's marker.
    // If the end is closer than the radius, start and end are the same point.
    const TPoint start = Short(end, *from, double(g.GateRadius));
    // The head: two strokes back from the end, a little apart from the shaft.
    const double dx = double(start.X - end.X), dy = double(start.Y - end.Y);
    // At least 1, so that an arrow of no length does not divide by zero; its head then shrinks to
    // a point.
    const double length = std::max(std::hypot(dx, dy), 1.0), head = double(g.GateRadius) * 1.5;
    // Turns the direction from the tip back to the start by the given angle in radians and scales
    // it to the length of the head. The turns 0.45 and -0.45, about 26 degrees each way, give the
    // two strokes that meet at the tip.
    const auto wing = [&](double turn) {
      const double x = (dx * std::cos(turn) - dy * std::sin(turn)) / length * head;
      const double y = (dx * std::sin(turn) + dy * std::cos(turn)) / length * head;
      return TPoint{end.X + std::llround(x), end.Y + std::llround(y)};
    };
    const std::string colour = ProblemColour(finding.Level);
    std::string hover = finding.Text + "; to x " + N(c - 1) + ", y " + N(r - 1);
    if (finding.Place.Line != 0)
      hover = LineText(finding.Place) + ": " + hover;
    // The colour and the hover belong to the group, so the shaft and both strokes of the head
    // share them.
    shapes.Arrows +=
        svg::Group(svg::Attribute("stroke", colour),
                   Element("line", "shaft",
                           LineAt(start, end) +
                               svg::Attribute("stroke-dasharray",
                                              N(g.GateRadius) + " " + N(g.GateRadius / 2 + 1))) +
                       Element("line", "head", LineAt(wing(0.45), end)) +
                       Element("line", "head", LineAt(wing(-0.45), end)),
                   "arrow", hover);
    ++shapes.ArrowCount;
  }
}

// One mark for each place that findings are about, in the colour of the worst of them.
void AddProblems(const TScene &scene, const TMapSurvey &survey, const TFindings &findings,
                 const TInsidePlaces &inside, const TGeometry &g, const TGatePlaces &places,
                 TShapes &shapes, TBounds &bounds) {
  struct TMark {
    bool OnGate = false;
    Severity Worst = Severity::Note;
    std::string Hover;
  };
  // Findings at the same place join in one mark. The flag in the key keeps a gate's ring apart
  // from a box's frame even if both have the same centre. The map also gives the marks a fixed
  // order, by x and then by y.
  std::map<std::tuple<std::int64_t, std::int64_t, bool>, TMark> marks;
  for (const TFinding &finding : findings) {
    std::size_t sector = finding.Sector;
    const auto drawnInside = inside.find(finding.Gate);
    // A gate can be marked when it stands on a side or was given a place inside its box. A finding
    // whose gate index is past the end is not about a gate.
    const bool onGate =
        finding.Gate < survey.Gates.size() &&
        (survey.Gates[finding.Gate].Side != nullptr || drawnInside != inside.end()) &&
        survey.Gates[finding.Gate].Sector < survey.Sectors.size();
    // The gate's own sector wins over the one in the finding. For a gate that cannot be marked,
    // its sector is used only when the finding names no valid one, and then the whole box is
    // marked.
    if (onGate)
      sector = survey.Gates[finding.Gate].Sector;
    else if (finding.Gate < survey.Gates.size() && sector >= survey.Sectors.size())
      sector = survey.Gates[finding.Gate].Sector;
    if (sector >= survey.Sectors.size()) {
      // Still reported, as the legend adds the number of findings that could not be put on the
      // picture.
      ++shapes.Unplaced;
      continue;
    }
    const std::int32_t c = survey.Sectors[sector].X + 1, r = survey.Sectors[sector].Y + 1;
    // Unlike MarkerAt, this does not ask whether the box is drawn, so a finding about a sector
    // that the picture leaves out is still marked where it would be.
    const TPoint at = !onGate ? BoxAt(scene.Settings, c, r)
                      : drawnInside != inside.end()
                          ? drawnInside->second
                          : places.At(c, r, SideOf(survey.Gates[finding.Gate]));
    TMark &mark = marks[{at.X, at.Y, onGate}];
    mark.OnGate = onGate;
    // The smaller value of Severity counts as the worse one, so its values must stay ordered from
    // worst to mildest for the colour to be right.
    mark.Worst = std::min(mark.Worst, finding.Level);
    std::string text = LineText(finding.Place);
    text +=
        (text.empty() ? "" : ": ") + std::string(SeverityWord(finding.Level)) + ": " + finding.Text;
    // One line of hover text for each finding, in the order of the findings.
    mark.Hover += (mark.Hover.empty() ? "" : "\n") + text;
    // Counts findings, not marks: three findings about one gate count 3 under a single ring.
    ++shapes.ProblemCount;
  }
  for (const auto &[key, mark] : marks) {
    const TPoint at{std::get<0>(key), std::get<1>(key)};
    const std::string colour = ProblemColour(mark.Worst);
    const std::string paint = Paint("none", colour);
    if (mark.OnGate) {
      // Wide enough to ring the marker without touching it. The group's stroke is four lines wide
      // and half of it lies outside the radius, which is why the bounds take two lines more.
      const std::int64_t radius = g.GateRadius * 2 + g.Line;
      shapes.Problems += Element("circle", "problem", CircleAt(at, radius) + paint, mark.Hover);
      bounds.Add(at, radius + g.Line * 2);
    } else {
      // The frame stands one gate radius outside the box, so that it does not cover the box's own
      // edge.
      const std::int64_t half = g.Side / 2 + g.GateRadius;
      shapes.Problems +=
          Element("rect", "problem", RectAt(at.X - half, at.Y - half, half * 2, half * 2) + paint,
                  mark.Hover);
      bounds.Add(at, half + g.Line * 2);
    }
  }
}

// The sample shape that a legend row shows before its text.
enum class TKey {
  None,
  Sector,
  Empty,
  Title,
  Gate,
  Light,
  NoSide,
  Xenon,
  Link,
  Problem,
  Grid,
  Extent
};

struct TLegendRow {
  TKey Key;
  std::string Text;
};

// The point at is the middle of a small key, while x and rowTop are the left and top of the row,
// from which the wider keys and the sample title are placed. All measures are shares of the letter
// size, so the keys grow with the text.
std::string KeyShape(TKey key, std::int64_t x, TPoint at, std::int64_t rowTop, std::int64_t size) {
  // The 1 added keeps a stroke visible when the division rounds down to nothing: size 10 gives 10
  // / 15 = 0, and so a width of 1.
  const auto width = [&](std::int64_t w) { return svg::Attribute("stroke-width", w + 1); };
  switch (key) {
  case TKey::Sector:
  case TKey::Empty:
    return Element("rect", "key",
                   RectAt(at.X - size * 2 / 5, at.Y - size * 2 / 5, size * 4 / 5, size * 4 / 5) +
                       (key == TKey::Sector ? Paint(colour::Box, colour::BoxEdge) : EmptyBox) +
                       width(size / 15));
  case TKey::Title:
    return Text("key", {x, rowTop + size}, "x,y",
                svg::Attribute("fill", colour::Title) + svg::Attribute("font-size", size * 3 / 5));
  case TKey::Gate:
  case TKey::Light:
  case TKey::NoSide:
    return Element("circle", "key",
                   CircleAt(at, size / 4) + svg::Attribute("fill", colour::Gate) +
                       (key == TKey::Gate ? "" : Faint));
  case TKey::Xenon:
    return Element("circle", "key", CircleAt(at, size / 4) + XenonMark + Faint + width(size / 10));
  case TKey::Link:
    return Element("line", "key",
                   LineAt({x, at.Y}, {x + size * 7 / 5, at.Y}) +
                       svg::Attribute("stroke", colour::Gate) + width(size / 6));
  case TKey::Problem:
    return Element("circle", "key",
                   CircleAt(at, size / 3) + Paint("none", colour::Error) + width(size / 10));
  case TKey::Grid:
  case TKey::Extent:
    return Element(
        "rect", "key",
        RectAt(x, at.Y - size * 2 / 5, size * 7 / 5, size * 4 / 5) +
            Paint("none", key == TKey::Grid ? colour::Grid : colour::Extent) +
            (key == TKey::Grid
                 ? ""
                 : svg::Attribute("stroke-dasharray", N(size / 4 + 1) + " " + N(size / 8 + 1))) +
            width(size / 15));
  case TKey::None:
    break;
  }
  return "";
}

// The legend beside or under the drawing, whichever gives a picture nearer to the shape of
// common windows; its letters sized to the drawing.
std::string Legend(const std::vector<TLegendRow> &rows, const TGeometry &g, TBounds &bounds) {
  const std::int64_t drawingWidth = std::max<std::int64_t>(bounds.Width(), 1);
  // Letters are at least as large as the sector labels and grow with the drawing: a longer side of
  // 14000 units asks for 200. The 1 keeps later divisions and sizes from reaching zero.
  const std::int64_t size =
      std::max<std::int64_t>({g.LabelSize, std::max(bounds.Width(), bounds.Height()) / 70, 1});
  const std::int64_t rowHeight = size * 3 / 2, keyWidth = size * 2, gap = size * 2;
  // A row wider than the drawing (a long map name) gets smaller letters.
  std::vector<std::int64_t> sizes, widths;
  for (const TLegendRow &row : rows) {
    const std::int64_t width = svg::TextWidth(row.Text, size) + keyWidth;
    // Scaled by how far the row is too wide: at size 100 a row of 2000 units over a drawing of
    // 1000 gets size 50. The width is then measured again at the new size, with the key's room
    // unchanged.
    sizes.push_back(width > drawingWidth ? std::max<std::int64_t>(size * drawingWidth / width, 1)
                                         : size);
    widths.push_back(svg::TextWidth(row.Text, sizes.back()) + keyWidth);
  }
  // The range must not be empty, as the largest element is read without a check. WritePreview
  // passes at least eight rows, so both halves hold some.
  const auto columnWidth = [&](std::size_t from, std::size_t to) {
    return *std::max_element(widths.begin() + from, widths.begin() + to);
  };
  // The first column takes the odd row: 9 rows split into 5 and 4.
  const std::size_t half = (rows.size() + 1) / 2;
  struct TChoice {
    std::int64_t Width, Height;
    bool Right;
    std::size_t Split;
  };
  const std::int64_t margin = g.Cell / 2;
  // One column under the drawing, two columns under it, or one column to its right. A split equal
  // to the number of rows means that there is no second column.
  const TChoice choices[] = {
      {columnWidth(0, rows.size()), rowHeight * std::int64_t(rows.size()), false, rows.size()},
      {columnWidth(0, half) + gap + columnWidth(half, rows.size()), rowHeight * std::int64_t(half),
       false, half},
      {columnWidth(0, rows.size()), rowHeight * std::int64_t(rows.size()), true, rows.size()},
  };
  const TChoice *best = nullptr;
  double bestDistance = 0;
  for (const TChoice &choice : choices) {
    const double w = double(choice.Right ? bounds.Width() + margin + choice.Width
                                         : std::max(bounds.Width(), choice.Width));
    const double h = double(choice.Right ? std::max(bounds.Height(), choice.Height)
                                         : bounds.Height() + margin + choice.Height);
    // How far the whole picture would be from a shape of 3 to 2. The logarithm weighs too wide and
    // too tall alike: ratios of 3 and 0.75 are both off by a factor of two and give the same
    // distance.
    const double distance = std::abs(std::log(w / std::max(h, 1.0) / 1.5));
    // Only a strictly smaller distance replaces the choice, so on a tie the earlier one stays.
    if (best == nullptr || distance < bestDistance)
      best = &choice, bestDistance = distance;
  }
  // The corner is read before any row is added to the bounds, as the rows below widen them.
  const std::int64_t left = best->Right ? bounds.Right + margin : bounds.Left;
  const std::int64_t top = best->Right ? bounds.Top : bounds.Bottom + margin;
  const std::int64_t secondLeft = left + columnWidth(0, best->Split) + gap;
  std::string legend;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool second = i >= best->Split;
    const std::int64_t x = second ? secondLeft : left;
    const std::int64_t rowTop = top + rowHeight * std::int64_t(second ? i - best->Split : i);
    const TPoint key{x + size / 2, rowTop + size * 3 / 4};
    legend += KeyShape(rows[i].Key, x, key, rowTop, size);
    // A row without a key starts at the column's edge instead of leaving an empty space for one.
    const TPoint at{rows[i].Key == TKey::None ? x : x + keyWidth, rowTop + size * 11 / 10};
    // Only a row with smaller letters states its own size; the others inherit the group's.
    legend += Text("legend", at, rows[i].Text,
                   sizes[i] != size ? svg::Attribute("font-size", sizes[i]) : "");
    // The legend thus becomes part of the bounds, so the view must not be measured before this
    // function has returned.
    bounds.Add({at.X, at.Y - sizes[i] - g.Line, x + widths[i], at.Y + sizes[i] * 3 / 10});
  }
  return svg::Group(svg::Attribute("fill", colour::Legend) + svg::Attribute("font-size", size) +
                        std::string(svg::Font),
                    legend);
}

} // namespace

void WritePreview(std::string &out, const TScene &scene, std::string_view mapName,
                  const TMapSurvey &survey, const TFindings &findings) {
  const TSettings &s = scene.Settings;
  const TGeometry g = Geometry(scene);
  const TGatePlaces places(scene, g);
  const TGateIndex gates = IndexGates(survey);
  const TInsidePlaces inside = PlaceInsideGates(scene, survey, gates, places);
  TBounds bounds;
  // The extent's y turns over with its sign, and top and bottom change places: SizeY from -100 to
  // 500 reaches from -500 at the top to 100 at the bottom.
  bounds.Add({s.SizeX.Min, -std::int64_t{s.SizeY.Max}, s.SizeX.Max, -std::int64_t{s.SizeY.Min}});
  bounds.Add({g.GridLeft, g.GridTop, g.GridLeft + g.GridWidth, g.GridTop + g.GridHeight});
  TShapes shapes;
  AddSectors(scene, survey, gates, inside, g, places, shapes, bounds);
  AddLinks(scene, survey, g, places, inside, shapes);
  AddArrows(scene, survey, findings, inside, g, places, shapes);
  AddProblems(scene, survey, findings, inside, g, places, shapes, bounds);
  // Must follow every step that widens the bounds for the drawing, or the axis labels could land
  // on top of a title or a problem mark.
  AddAxes(s, g, shapes, bounds);

  // The map is named as the command line gave it.
  const std::string name(mapName);
  std::string problems = "Problems: " + N(shapes.ProblemCount) +
                         " (red: error, yellow: warning; hover a mark for its text)";
  if (shapes.Unplaced != 0)
    problems += ", " + N(shapes.Unplaced) + " more not about a sector";
  std::vector<TLegendRow> rows = {
      {TKey::Sector, "Boxes: " + N(shapes.MapBoxCount) + " filled, sectors of the map"},
      {TKey::Title, "Titles: " + N(shapes.TitleCount) + ", each the sector's x,y in the map"},
      {TKey::Gate, "Gates: " + N(shapes.GateCount) + ", hover one to see where it leads"},
      {TKey::Link, "Links: " + N(shapes.LinkCount) + " two-way gate pairs"},
      {TKey::Problem, problems},
      {TKey::Grid, "Grid: " + N(s.GalaxyCols) + " x " + N(s.GalaxyRows) +
                       ", the map's x along the top and y along the left"},
      {TKey::Extent, "Extent: SizeX " + N(s.SizeX.Min) + " to " + N(s.SizeX.Max) + ", SizeY " +
                         N(s.SizeY.Min) + " to " + N(s.SizeY.Max)},
      {TKey::None, "Map: " + name},
  };
  // Rows for what the picture holds beyond the scene's lines, where there is any.
  if (shapes.BoxCount != shapes.MapBoxCount)
    rows.insert(rows.begin() + 1,
                {TKey::Empty, "Boxes: " + N(shapes.BoxCount - shapes.MapBoxCount) +
                                  " outlined, cells without a sector of the map"});
  // Looked up only after the row of empty boxes went in, since an insertion can invalidate
  // iterators. The row for gates is part of the fixed list, so it is found.
  const auto gatesRow = std::find_if(rows.begin(), rows.end(),
                                     [](const TLegendRow &row) { return row.Key == TKey::Gate; });
  // Collected apart and inserted in one go, which keeps the iterator above valid until it is used
  // and the gate rows together.
  std::vector<TLegendRow> more;
  if (shapes.LightCount != 0)
    more.push_back({TKey::Light, "Gates: " + N(shapes.LightCount) +
                                     " light, of the map but left out of the scene"});
  if (shapes.NoSideCount != 0)
    more.push_back({TKey::NoSide, "Gates on no side: " + N(shapes.NoSideCount) +
                                      ", drawn light, not in the scene"});
  if (shapes.XenonCount != 0)
    more.push_back({TKey::Xenon, "Xenon gates: " + N(shapes.XenonCount) + ", which lead nowhere"});
  rows.insert(gatesRow + 1, more.begin(), more.end());
  // Before the view is computed, as the legend widens the bounds.
  const std::string legend = Legend(rows, g, bounds);

  const std::int64_t margin = g.Cell / 2;
  const std::int64_t viewLeft = bounds.Left - margin, viewTop = bounds.Top - margin;
  const std::int64_t viewWidth = std::max<std::int64_t>(bounds.Width() + 2 * margin, 1);
  const std::int64_t viewHeight = std::max<std::int64_t>(bounds.Height() + 2 * margin, 1);
  // The picture's own size, about 48 units for a cell and at most 2000 for the longer side, is
  // what a converter draws at; a browser scales it to the window.
  std::int64_t width = viewWidth * 48 / g.Cell, height = viewHeight * 48 / g.Cell;
  // Both sides are scaled by the longer one, so the shape is kept: with cells of 100 units, a view
  // of 9600 by 4800 would give 4608 by 2304 and becomes 2000 by 1000.
  if (std::max(width, height) > 2000) {
    width = viewWidth * 2000 / std::max(viewWidth, viewHeight);
    height = viewHeight * 2000 / std::max(viewWidth, viewHeight);
  }
  // The division can round a very thin picture down to 0, and an SVG viewport with a side of 0 is
  // not drawn at all.
  width = std::max<std::int64_t>(width, 1);
  height = std::max<std::int64_t>(height, 1);

  // Widened before the subtraction, so that limits far apart cannot overflow.
  const std::int64_t extentWidth = std::int64_t{s.SizeX.Max} - s.SizeX.Min;
  const std::int64_t extentHeight = std::int64_t{s.SizeY.Max} - s.SizeY.Min;
  const std::string stroke = svg::Attribute("stroke-width", g.Line * 2);
  const auto dashes = [](std::int64_t dash, std::int64_t gap) {
    return svg::Attribute("stroke-dasharray", N(dash) + " " + N(gap));
  };
  // The picture's text is grown once: it may run to tens of megabytes.
  out.reserve(out.size() + shapes.Axes.size() + shapes.Boxes.size() + shapes.Links.size() +
              shapes.Arrows.size() + shapes.Gates.size() + shapes.Titles.size() +
              shapes.Problems.size() + legend.size() + name.size() * 2 + 4096);
  // An XML declaration is allowed only at the very start of a document, so out should be empty
  // when this is called.
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" +
         svg::Attribute("viewBox", "0 0 " + N(width) + " " + N(height)) + ">\n";
  // The name may hold characters such as & or <, which would break the document if they were not
  // escaped.
  out += "<title>" + XmlText("Kestrin preview of " + name) + "</title>\n";
  // Far beyond the picture, so that a window of another shape is dark around it too.
  out += Element("rect", "background",
                 RectAt(-width * 10, -height * 10, width * 21, height * 21) +
                     svg::Attribute("fill", colour::Background));
  // The outer element counts in the picture's own size, from 0 to width and height. This inner one
  // maps the map's large units onto that same area, so everything up to its closing tag is written
  // in map coordinates.
  out += "<svg" + svg::Attribute("class", "map") + svg::Attribute("x", 0) + svg::Attribute("y", 0) +
         svg::Attribute("width", width) + svg::Attribute("height", height) +
         svg::Attribute("viewBox",
                        N(viewLeft) + " " + N(viewTop) + " " + N(viewWidth) + " " + N(viewHeight)) +
         ">\n";
  out +=
      Element("rect", "extent",
              RectAt(s.SizeX.Min, -std::int64_t{s.SizeY.Max}, extentWidth, extentHeight) +
                  Paint("none", colour::Extent) + stroke + dashes(g.Cell / 4 + 1, g.Cell / 8 + 1));
  out += Element("rect", "grid",
                 RectAt(g.GridLeft, g.GridTop, g.GridWidth, g.GridHeight) +
                     Paint("none", colour::Grid) + stroke);
  const std::string font = std::string(svg::Font);
  // Each kind of shape let go once it is in the picture: the picture's text is held once.
  const auto put = [&](const std::string &attributes, std::string &children) {
    svg::AppendGroup(out, attributes, children);
    // Swapping with an empty temporary gives the memory back at once, where clear would usually
    // keep the capacity.
    std::string().swap(children);
  };
  // From here on the order of the calls is the order of painting, and later groups cover earlier
  // ones. The attributes on each group are inherited by its shapes, so that thousands of elements
  // need not repeat them.
  put(svg::Attribute("fill", colour::Axis) + svg::Attribute("font-size", g.AxisSize) + font,
      shapes.Axes);
  // The fill and edge of a map sector; empty cells bring their own paint and override these.
  put(Paint(colour::Box, colour::BoxEdge) + stroke, shapes.Boxes);
  // Markers above links and arrows, so that every marker shows whole.
  put(Paint("none", colour::Gate) + svg::Attribute("stroke-width", g.GateRadius), shapes.Links);
  put(svg::Attribute("stroke-width", g.GateRadius / 2 + 1), shapes.Arrows);
  put(Paint(colour::Gate, colour::Background) + stroke, shapes.Gates);
  // Titles above links, each in a rim of the background, so that a link that passes a title
  // stops short of its letters.
  put(svg::Attribute("fill", colour::Title) + svg::Attribute("font-size", g.LabelSize) + font +
          svg::Attribute("text-anchor", "middle") + svg::Attribute("stroke", colour::Background) +
          svg::Attribute("stroke-width", g.LabelSize / 4 + 1) +
          svg::Attribute("stroke-linejoin", "round") + svg::Attribute("paint-order", "stroke"),
      shapes.Titles);
  // Last of the drawing's layers, so that no marker or title hides a problem. The width of four
  // lines is what AddProblems allows for in the bounds.
  put(svg::Attribute("stroke-width", g.Line * 4), shapes.Problems);
  out += legend;
  // Closes the inner element with the map's coordinates, then the document.
  out += "</svg>\n</svg>\n";
}

} // namespace ks
