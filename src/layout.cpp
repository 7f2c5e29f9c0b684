#include "layout.h"

#include "text.h"

namespace ks {

std::string SectorCode(std::int32_t column, std::int32_t row, char fill) {
  return PadLeft(std::to_string(column), 2, fill) + PadLeft(std::to_string(row), 2, '0');
}

namespace {

// A gate is named after its own sector and the neighbour it leads to.
void PlaceGate(TBodObject &gate, std::int32_t c, std::int32_t r, const TGateSide &side,
               std::int32_t x, std::int32_t y, std::int32_t z, const TOffset &offset) {
  const std::string neighbour = SectorCode(c + side.ToCol, r + side.ToRow, '0');
  gate.Body = SectorCode(c, r, ' ') + neighbour;
  gate.Name = SectorCode(c, r, '0') + neighbour;
  gate.X = x + offset.X;
  gate.Y = y + offset.Y;
  gate.Z = z + offset.Z;
}

} // namespace

TGridStep GridStep(const TSettings &s) {
  // Neither count may be 0. An extent of 100 over 24 columns gives 4, and the division drops the
  // other 4 units.
  return {(s.SizeX.Max - s.SizeX.Min) / s.GalaxyCols, (s.SizeY.Max - s.SizeY.Min) / s.GalaxyRows};
}

TBoxPlace BoxPlace(const TSettings &s, std::int64_t column, std::int64_t row) {
  const TGridStep step = GridStep(s);
  return {s.SizeX.Min + (column - 1) * step.X, s.SizeY.Max - (row - 1) * step.Y};
}

TSectors LayoutGrid(const TSettings &s) {
  TSectors sectors;
  const std::int32_t midZ = (s.SizeZ.Min + s.SizeZ.Max) / 2;

  for (std::int32_t r = 1; r <= s.GalaxyRows; ++r) {
    for (std::int32_t c = 1; c <= s.GalaxyCols; ++c) {
      const TBoxPlace place = BoxPlace(s, c, r);
      // Inside the extent, which the settings hold to 32 bits.
      const auto x = static_cast<std::int32_t>(place.X), y = static_cast<std::int32_t>(place.Y);
      TSector &sector = sectors(r, c);
      sector.Box = {false, SectorCode(c, r, ' '), SectorCode(c, r, '0'), x, y, midZ};

      // X alternates with the row, Y and Z with the column.
      const bool oddRow = r % 2 == 1;
      const bool oddCol = c % 2 == 1;
      const std::string titleCode = std::string(1, '1').append(SectorCode(c, r, '0'));
      sector.Title = {false,
                      titleCode,
                      titleCode,
                      s.TtlShiftX.First + x + (oddRow ? s.TtlShiftX.Second : 0),
                      s.TtlShiftY.First + y + (oddCol ? s.TtlShiftY.Second : 0),
                      s.TtlShiftZ.First + midZ + (oddCol ? s.TtlShiftZ.Second : 0)};

      // A gate on the grid's edge has no neighbour and keeps its empty name.
      for (const TGateSide &side : GateSides)
        if (InGalaxy(s, c + side.ToCol, r + side.ToRow))
          PlaceGate(sector.*side.Gate, c, r, side, x, y, midZ, s.*side.Offset);
    }
  }
  return sectors;
}

} // namespace ks
