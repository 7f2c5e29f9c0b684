#include "preview_places.h"

#include "svg.h"

#include <algorithm>
#include <array>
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
  if (!InGrid(c, r, MaxCols, MaxRows) || side >= std::size(GateSides))
    return Place(c, r, side);
  if (placed_.empty())
    placed_.resize(std::size_t{MaxCols} * MaxRows * std::size(GateSides));
  std::optional<TPoint> &at =
      placed_[(std::size_t(r - 1) * MaxCols + std::size_t(c - 1)) * std::size(GateSides) + side];
  if (!at)
    at = Place(c, r, side);
  return *at;
}

TPoint TGatePlaces::Place(std::int32_t c, std::int32_t r, std::size_t side) const {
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

TPoint TGatePlaces::Inside(std::int32_t c, std::int32_t r, std::size_t k, std::size_t count,
                           const std::vector<std::size_t> &sides) const {
  // Within three radii of the middle, so that no marker of an edge is met where it stands on its
  // edge, and clear of those that a title moved inward.
  const TPoint box = BoxAt(scene_.Settings, c, r);
  const std::int64_t reach = g_.GateRadius * 2;
  const std::int64_t step =
      count > 1 ? std::min<std::int64_t>(g_.GateRadius * 4, reach * 2 / std::int64_t(count - 1))
                : 0;
  const std::int64_t x = box.X + (std::int64_t(k) * 2 - std::int64_t(count) + 1) * step / 2;
  const std::int64_t below = box.Y + reach - g_.Line;
  // The edge markers of the box, which a title may have moved inward.
  std::vector<TRect> edges;
  for (const std::size_t side : sides)
    edges.push_back(Marker(At(c, r, side)));
  const std::int64_t ys[] = {below, box.Y - reach + g_.Line, box.Y, box.Y + g_.GateRadius,
                             box.Y - g_.GateRadius};
  for (const bool withTitles : {true, false})
    for (const std::int64_t y : ys)
      if (Clear(edges, Marker({x, y})) && (!withTitles || Clear(titles_, Marker({x, y}))))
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
  // The rooms of the markers near the link grown by half its width; the ends' own left out.
  const std::int64_t half = g.GateRadius / 2 + g.Line, reach = g.Cell * 2;
  const TRect near{std::min(from.X, to.X) - reach, std::min(from.Y, to.Y) - reach,
                   std::max(from.X, to.X) + reach, std::max(from.Y, to.Y) + reach};
  std::vector<TRect> others;
  for (const TRect &m : markers) {
    const TPoint centre{(m.Left + m.Right) / 2, (m.Top + m.Bottom) / 2};
    if (centre != from && centre != to && m.Meets(near))
      others.push_back({m.Left - half, m.Top - half, m.Right + half, m.Bottom + half});
  }
  const auto clear = [&](TPoint p, TPoint q) {
    return std::none_of(others.begin(), others.end(),
                        [&](const TRect &room) { return Crosses(p, q, room); });
  };
  if (clear(from, to))
    return {from, to};
  const double dx = double(to.X - from.X), dy = double(to.Y - from.Y);
  const double length = std::max(std::hypot(dx, dy), 1.0);
  // A point `along` the way, `aside` of it to the left.
  const auto at = [&](double along, std::int64_t aside) {
    return TPoint{from.X + std::llround(dx * along - dy / length * double(aside)),
                  from.Y + std::llround(dy * along + dx / length * double(aside))};
  };
  // Aside by a marker's width at a time, up to two cells, one side and then the other, the least
  // first: bent at the middle or a third of the way from either end, or its middle third shifted.
  const std::int64_t step = g.GateRadius * 2;
  for (std::int64_t k = 1; k * step <= reach; ++k) {
    for (const double along : {0.5, 1.0 / 3, 2.0 / 3})
      for (const std::int64_t aside : {k * step, -k * step})
        if (const TPoint bend = at(along, aside); clear(from, bend) && clear(bend, to))
          return {from, bend, to};
    for (const std::int64_t aside : {k * step, -k * step}) {
      const TPoint first = at(1.0 / 3, aside), second = at(2.0 / 3, aside);
      if (clear(from, first) && clear(first, second) && clear(second, to))
        return {from, first, second, to};
    }
  }
  // Else along the gaps between the rows and the columns of boxes, which hold no marker: out of
  // an end's box into a gap beside it, along the gaps, into the other end's box; the shortest.
  std::vector<std::vector<TPoint>> ways;
  if (g.Step.X > 0 && g.Step.Y > 0) {
    const auto gaps = [](std::int64_t place, std::int64_t origin, std::int64_t size) {
      const std::int64_t k = (place - origin) / size - ((place - origin) % size < 0);
      return std::array{origin + k * size, origin + (k + 1) * size};
    };
    struct TExit {
      TPoint At;
      bool AlongRows; // into the gap between two rows, at y = Gap; else between columns, x = Gap
      std::int64_t Gap;
    };
    const auto exits = [&](TPoint end) {
      std::vector<TExit> out;
      for (const std::int64_t y : gaps(end.Y, g.GridTop, g.Step.Y))
        out.push_back({{end.X, y}, true, y});
      for (const std::int64_t x : gaps(end.X, g.GridLeft, g.Step.X))
        out.push_back({{x, end.Y}, false, x});
      return out;
    };
    const auto xs = gaps(from.X, g.GridLeft, g.Step.X), ys = gaps(from.Y, g.GridTop, g.Step.Y);
    const auto toXs = gaps(to.X, g.GridLeft, g.Step.X), toYs = gaps(to.Y, g.GridTop, g.Step.Y);
    const std::int64_t crossX[] = {xs[0], xs[1], toXs[0], toXs[1]};
    const std::int64_t crossY[] = {ys[0], ys[1], toYs[0], toYs[1]};
    for (const TExit &out : exits(from))
      for (const TExit &in : exits(to)) {
        if (out.AlongRows && in.AlongRows && out.Gap == in.Gap)
          ways.push_back({from, out.At, in.At, to});
        else if (out.AlongRows && in.AlongRows)
          for (const std::int64_t x : crossX)
            ways.push_back({from, out.At, {x, out.Gap}, {x, in.Gap}, in.At, to});
        else if (!out.AlongRows && !in.AlongRows && out.Gap == in.Gap)
          ways.push_back({from, out.At, in.At, to});
        else if (!out.AlongRows && !in.AlongRows)
          for (const std::int64_t y : crossY)
            ways.push_back({from, out.At, {out.Gap, y}, {in.Gap, y}, in.At, to});
        else if (out.AlongRows)
          ways.push_back({from, out.At, {in.Gap, out.Gap}, in.At, to});
        else
          ways.push_back({from, out.At, {out.Gap, in.Gap}, in.At, to});
      }
    for (std::vector<TPoint> &way : ways)
      way.erase(std::unique(way.begin(), way.end()), way.end());
  }
  const auto wayLength = [](const std::vector<TPoint> &way) {
    double total = 0;
    for (std::size_t i = 1; i < way.size(); ++i)
      total += std::hypot(double(way[i].X - way[i - 1].X), double(way[i].Y - way[i - 1].Y));
    return total;
  };
  const std::vector<TPoint> *best = nullptr;
  for (const std::vector<TPoint> &way : ways) {
    bool open = true;
    for (std::size_t i = 1; i < way.size() && open; ++i)
      open = clear(way[i - 1], way[i]);
    if (open && (best == nullptr || wayLength(way) < wayLength(*best)))
      best = &way;
  }
  if (best != nullptr)
    return *best;
  return {from, to};
}

} // namespace ks
