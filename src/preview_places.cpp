#include "preview_places.h"

#include "svg.h"

#include <algorithm>
#include <cmath>

namespace ks {

namespace {

bool Clear(const std::vector<TRect> &rooms, const TRect &area) {
  return std::none_of(rooms.begin(), rooms.end(),
                      [&](const TRect &room) { return room.Meets(area); });
}

// The room of a title's letters at a size, centred on X: digits and commas, from the digits'
// height above the baseline to the comma's tail below.
TRect TitleLetters(const TBodObject &title, std::string_view label, std::int64_t size,
                   std::int64_t line) {
  const std::int64_t x = title.X, y = -std::int64_t{title.Y};
  const std::int64_t half = svg::TextWidth(label, size) / 2;
  return {x - half, y - size * 3 / 4 - line, x + half, y + size * 3 / 20 + line};
}

// The room that a browser gives the title's text, which markers keep clear of: from the font's
// ascent above the baseline to its descent below.
TRect TitleText(const TBodObject &title, std::string_view label, std::int64_t size,
                std::int64_t line) {
  const std::int64_t x = title.X, y = -std::int64_t{title.Y};
  const std::int64_t half = svg::TextWidth(label, size) / 2 + line;
  return {x - half, y - size * 19 / 20 - line, x + half, y + size * 3 / 10};
}

// How far into its box a marker may move from its edge, below a title.
std::int64_t Deepest(const TGeometry &g) {
  return std::max<std::int64_t>(g.Side / 2 - g.GateRadius * 4, 0);
}

// The largest size from `largest` down to `smallest` at which the letters of no written title
// meet those of another or a box other than their own, and its text leaves the markers of
// other boxes room on their edges.
std::int64_t TitleSize(const TScene &scene, const TGeometry &g, std::int64_t smallest,
                       std::int64_t largest) {
  struct TTitle {
    const TBodObject *Object;
    std::string Label;
    TRect Box;
  };
  std::vector<TTitle> titles;
  std::vector<TRect> boxes;
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (!Drawn(sector))
      return;
    const TPoint box = BoxAt(scene.Settings, c, r);
    boxes.push_back(
        {box.X - g.Side / 2, box.Y - g.Side / 2, box.X + g.Side / 2, box.Y + g.Side / 2});
    if (TitleWritten(sector))
      titles.push_back({&sector.Title, TitleLabel(c, r), boxes.back()});
  });
  // Rooms shrink with the size, so only what meets at the largest size can meet at a smaller.
  std::vector<std::pair<std::size_t, std::size_t>> nearTitles;
  std::vector<std::pair<std::size_t, TRect>> nearBoxes;
  const auto letters = [&](const TTitle &t, std::int64_t size) {
    return TitleLetters(*t.Object, t.Label, size, g.Line);
  };
  const std::int64_t deepest = Deepest(g);
  const auto inBox = [&](const TTitle &t, std::int64_t size, const TRect &box) {
    const TRect inner{box.Left + deepest, box.Top + deepest, box.Right - deepest,
                      box.Bottom - deepest};
    return letters(t, size).Meets(box) || TitleText(*t.Object, t.Label, size, g.Line).Meets(inner);
  };
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const TRect room = letters(titles[i], largest);
    for (std::size_t j = i + 1; j < titles.size(); ++j)
      if (room.Meets(letters(titles[j], largest)))
        nearTitles.emplace_back(i, j);
    for (const TRect &box : boxes)
      if (!(box == titles[i].Box) && inBox(titles[i], largest, box))
        nearBoxes.emplace_back(i, box);
  }
  const std::int64_t step = std::max<std::int64_t>(g.Cell / 100, 1);
  for (std::int64_t size = largest; size > smallest; size -= step) {
    const bool clear =
        std::none_of(
            nearTitles.begin(), nearTitles.end(),
            [&](const auto &pair) {
              return letters(titles[pair.first], size).Meets(letters(titles[pair.second], size));
            }) &&
        std::none_of(nearBoxes.begin(), nearBoxes.end(), [&](const auto &near) {
          return inBox(titles[near.first], size, near.second);
        });
    if (clear)
      return size;
  }
  return smallest;
}

} // namespace

TGeometry Geometry(const TScene &scene) {
  const TSettings &s = scene.Settings;
  TGeometry g;
  g.Step = GridStep(s);
  g.Cell = g.Step.X > 0 && g.Step.Y > 0 ? std::min(g.Step.X, g.Step.Y)
                                        : std::max({g.Step.X, g.Step.Y, 1000});
  // Five eighths of a cell leave a gap between boxes that a north-south link shows in.
  g.Side = std::max<std::int64_t>(g.Cell * 5 / 16 * 2, 2);
  g.GateRadius = std::max<std::int64_t>(g.Cell / 16, 1);
  // The grid's numbers stay readable on the full grid in a common window (10 CSS pixels at 1280
  // x 900), and the titles (8 pixels) where their places leave the room.
  g.AxisSize = std::max<std::int64_t>(g.Cell * 7 / 20, 1);
  g.Line = std::max<std::int64_t>(g.Cell / 120, 1);
  g.LabelSize = TitleSize(scene, g, std::max<std::int64_t>(g.Cell / 5, 1),
                          std::max<std::int64_t>(g.Cell * 3 / 10, 1));
  g.GridLeft = s.SizeX.Min - g.Step.X / 2;
  g.GridTop = -std::int64_t{s.SizeY.Max} - g.Step.Y / 2;
  g.GridWidth = std::int64_t{g.Step.X} * s.GalaxyCols;
  g.GridHeight = std::int64_t{g.Step.Y} * s.GalaxyRows;
  return g;
}

TPoint BoxAt(const TSettings &s, std::int64_t c, std::int64_t r) {
  const TBoxPlace place = BoxPlace(s, c, r);
  return {place.X, -place.Y};
}

std::string TitleLabel(std::int32_t c, std::int32_t r) {
  return std::to_string(c - 1) + "," + std::to_string(r - 1);
}

TGatePlaces::TGatePlaces(const TScene &scene, const TGeometry &geometry)
    : scene_(scene), g_(geometry) {
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (!TitleWritten(sector))
      return;
    titles_.push_back(TitleText(sector.Title, TitleLabel(c, r), g_.LabelSize, g_.Line));
  });
}

TPoint TGatePlaces::Candidate(std::int32_t c, std::int32_t r, std::size_t side, std::int64_t shift,
                              std::int64_t inward) const {
  const TPoint box = BoxAt(scene_.Settings, c, r);
  const std::int64_t inset = g_.Side / 2 - g_.GateRadius - inward;
  switch (side) {
  case SideL:
    return {box.X - inset, box.Y + shift};
  case SideR:
    return {box.X + inset, box.Y + shift};
  case SideU:
    return {box.X + shift, box.Y - inset};
  default:
    return {box.X + shift, box.Y + inset};
  }
}

TRect TGatePlaces::Marker(TPoint at) const {
  const std::int64_t r = g_.GateRadius + g_.Line;
  return {at.X - r, at.Y - r, at.X + r, at.Y + r};
}

TPoint TGatePlaces::At(std::int32_t c, std::int32_t r, std::size_t side) const {
  const TGateSide &gateSide = GateSides[side];
  const std::int32_t toCol = c + gateSide.ToCol, toRow = r + gateSide.ToRow;
  const bool facing = InGalaxy(scene_.Settings, c, r) && InGalaxy(scene_.Settings, toCol, toRow);
  const std::int64_t step = g_.GateRadius * 2, reach = g_.Side / 2 + step * 2;
  // Shifts along the edge, nearest to the middle first: 0, +1, -1, +2, -2 ... markers.
  std::vector<std::int64_t> shifts{0};
  for (std::int64_t k = 1; k * step <= reach; ++k)
    shifts.insert(shifts.end(), {k * step, -k * step});
  // Only the titles near the box can be in the way.
  const TPoint box = BoxAt(scene_.Settings, c, r);
  const std::int64_t near = std::max<std::int64_t>(g_.Step.X, g_.Step.Y) + g_.Side * 2;
  std::vector<TRect> titles;
  for (const TRect &title : titles_)
    if (title.Meets({box.X - near, box.Y - near, box.X + near, box.Y + near}))
      titles.push_back(title);
  const auto fits = [&](std::int64_t shift, std::int64_t inward, bool withLink) {
    const TPoint own = Candidate(c, r, side, shift, inward);
    if (!Clear(titles, Marker(own)))
      return false;
    if (!withLink || !facing)
      return true;
    const TPoint other = Candidate(toCol, toRow, gateSide.Facing, shift, inward);
    const std::int64_t half = g_.GateRadius / 2 + g_.Line;
    const TRect link{std::min(own.X, other.X) - half, std::min(own.Y, other.Y) - half,
                     std::max(own.X, other.X) + half, std::max(own.Y, other.Y) + half};
    return Clear(titles, Marker(other)) && Clear(titles, link);
  };
  // On its own edge first, so that a north or south marker stays on the top or bottom edge and
  // an east or west one on its side: along the edge, then further into the box below a title.
  const std::int64_t alongEdge = g_.Side / 2 - g_.GateRadius * 2;
  const std::int64_t deepest = Deepest(g_);
  for (const bool withLink : {true, false})
    for (std::int64_t inward = 0; inward <= (withLink ? 0 : deepest); inward += g_.GateRadius)
      for (const std::int64_t shift : shifts)
        if (std::abs(shift) <= alongEdge && fits(shift, inward, withLink))
          return Candidate(c, r, side, shift, inward);
  // Past the corner where the edge has no room.
  for (const bool withLink : {true, false})
    for (const std::int64_t shift : shifts)
      if (fits(shift, 0, withLink))
        return Candidate(c, r, side, shift, 0);
  return Candidate(c, r, side, 0, 0);
}

TPoint TGatePlaces::Inside(std::int32_t c, std::int32_t r, std::size_t k, std::size_t count) const {
  // Within three radii of the middle, so that no marker of an edge is met.
  const TPoint box = BoxAt(scene_.Settings, c, r);
  const std::int64_t reach = g_.GateRadius * 2;
  const std::int64_t step =
      count > 1 ? std::min<std::int64_t>(g_.GateRadius * 4, reach * 2 / std::int64_t(count - 1))
                : 0;
  const std::int64_t x = box.X + (std::int64_t(k) * 2 - std::int64_t(count) + 1) * step / 2;
  const std::int64_t below = box.Y + reach - g_.Line;
  for (const std::int64_t y : {below, box.Y - reach + g_.Line, box.Y})
    if (Clear(titles_, Marker({x, y})))
      return {x, y};
  return {x, below};
}

namespace {

// Whether the segment from p to q passes through the inside of the rectangle.
bool Crosses(TPoint p, TPoint q, const TRect &rect) {
  double enter = 0, leave = 1;
  const double dx = double(q.X - p.X), dy = double(q.Y - p.Y);
  const auto clip = [&](double towards, double room) {
    if (towards == 0)
      return room > 0;
    const double t = room / towards;
    if (towards < 0)
      enter = std::max(enter, t);
    else
      leave = std::min(leave, t);
    return enter < leave;
  };
  return clip(-dx, double(p.X - rect.Left)) && clip(dx, double(rect.Right - p.X)) &&
         clip(-dy, double(p.Y - rect.Top)) && clip(dy, double(rect.Bottom - p.Y));
}

} // namespace

std::vector<TPoint> LinkRoute(TPoint from, TPoint to, const std::vector<TRect> &markers,
                              const TGeometry &g) {
  // The rooms of the markers grown by half the link's width; the ends' own left out.
  const std::int64_t half = g.GateRadius / 2 + g.Line;
  std::vector<TRect> others;
  for (const TRect &m : markers) {
    const TRect grown{m.Left - half, m.Top - half, m.Right + half, m.Bottom + half};
    const auto holds = [&](TPoint at) {
      return at.X > m.Left && at.X < m.Right && at.Y > m.Top && at.Y < m.Bottom;
    };
    if (!holds(from) && !holds(to))
      others.push_back(grown);
  }
  const auto clear = [&](TPoint p, TPoint q) {
    return std::none_of(others.begin(), others.end(),
                        [&](const TRect &room) { return Crosses(p, q, room); });
  };
  if (clear(from, to))
    return {from, to};
  const double dx = double(to.X - from.X), dy = double(to.Y - from.Y);
  const double length = std::max(std::hypot(dx, dy), 1.0);
  const TPoint middle{(from.X + to.X) / 2, (from.Y + to.Y) / 2};
  // Aside of the middle by a marker's width at a time, up to a cell, one side and then the other.
  const std::int64_t step = g.GateRadius * 2;
  for (std::int64_t k = 1; k * step <= g.Cell; ++k)
    for (const std::int64_t aside : {k * step, -k * step}) {
      const TPoint bend{middle.X + std::llround(-dy / length * double(aside)),
                        middle.Y + std::llround(dx / length * double(aside))};
      if (clear(from, bend) && clear(bend, to))
        return {from, bend, to};
    }
  return {from, to};
}

} // namespace ks
