#include "preview_places.h"

#include "utf.h"

#include <algorithm>

namespace ks {

TGeometry Geometry(const TSettings &s) {
  TGeometry g;
  g.Step = GridStep(s);
  g.Cell = g.Step.X > 0 && g.Step.Y > 0 ? std::min(g.Step.X, g.Step.Y)
                                        : std::max({g.Step.X, g.Step.Y, 1000});
  // Five eighths of a cell leave a gap between boxes that a north-south link shows in.
  g.Side = std::max<std::int64_t>(g.Cell * 5 / 16 * 2, 2);
  g.GateRadius = std::max<std::int64_t>(g.Cell / 16, 1);
  // The grid's numbers stay readable on the full grid in a common window (10 CSS pixels at 1280
  // x 900); the titles keep the size that leaves their gate markers room.
  g.LabelSize = std::max<std::int64_t>(g.Cell / 5, 1);
  g.AxisSize = std::max<std::int64_t>(g.Cell * 7 / 20, 1);
  g.Line = std::max<std::int64_t>(g.Cell / 120, 1);
  g.GridLeft = s.SizeX.Min - g.Step.X / 2;
  g.GridTop = -std::int64_t{s.SizeY.Max} - g.Step.Y / 2;
  g.GridWidth = std::int64_t{g.Step.X} * s.GalaxyCols;
  g.GridHeight = std::int64_t{g.Step.Y} * s.GalaxyRows;
  return g;
}

TPoint BoxAt(const TSettings &s, std::int32_t c, std::int32_t r) {
  const TGridStep step = GridStep(s);
  return {s.SizeX.Min + std::int64_t{c - 1} * step.X,
          -(s.SizeY.Max - std::int64_t{r - 1} * step.Y)};
}

std::int64_t TextWidth(std::string_view text, std::int64_t size) {
  // Hundredths of the font size per letter, a little over what common sans-serif fonts take.
  std::int64_t hundredths = 10;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    if (length == 0)
      hundredths += 100; // shown as U+FFFD
    else if (code >= '0' && code <= '9')
      hundredths += 70;
    else if (code == ',' || code == '.' || code == ' ' || code == ':' || code == ';')
      hundredths += 42;
    else if (code >= 'a' && code <= 'z')
      hundredths += 70;
    else if (code < 0x80)
      hundredths += 90;
    else
      hundredths += code >= 0x1100 ? 110 : 90;
    i += length != 0 ? length : 1;
  }
  return hundredths * size / 100;
}

std::string TitleLabel(std::int32_t c, std::int32_t r) {
  return std::to_string(c - 1) + "," + std::to_string(r - 1);
}

TGatePlaces::TGatePlaces(const TScene &scene, const TGeometry &geometry)
    : scene_(scene), g_(geometry) {
  EachSector(scene, [&](const TSector &sector, std::int32_t c, std::int32_t r) {
    if (!TitleWritten(sector))
      return;
    const std::int64_t x = sector.Title.X, y = -std::int64_t{sector.Title.Y};
    const std::int64_t half = TextWidth(TitleLabel(c, r), g_.LabelSize) / 2 + g_.Line;
    // Centred on X; from the font's ascent above the baseline to its descent below.
    titles_.push_back({x - half, y - g_.LabelSize - g_.Line, x + half, y + g_.LabelSize * 3 / 10});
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

namespace {

bool Clear(const std::vector<TRect> &titles, const TRect &area) {
  return std::none_of(titles.begin(), titles.end(),
                      [&](const TRect &title) { return title.Meets(area); });
}

} // namespace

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
  const std::int64_t deepest = std::max<std::int64_t>(g_.Side / 2 - g_.GateRadius * 4, 0);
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
      count > 1 ? std::min<std::int64_t>(g_.GateRadius * 3, reach * 2 / std::int64_t(count - 1))
                : 0;
  const std::int64_t x = box.X + (std::int64_t(k) * 2 - std::int64_t(count) + 1) * step / 2;
  const std::int64_t below = box.Y + reach - g_.Line;
  for (const std::int64_t y : {below, box.Y - reach + g_.Line, box.Y})
    if (Clear(titles_, Marker({x, y})))
      return {x, y};
  return {x, below};
}

} // namespace ks
