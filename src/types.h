// The tables that the stages hand on: settings, the standard map and the sector grid, and the
// four gate sides that layout, map reader and writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

inline constexpr int MaxCols = 24;
inline constexpr int MaxRows = 20;

// Whether column and row lie on a grid of cols x rows, both counted from 1: every grid bound of
// the tool is tested here.
constexpr bool InGrid(std::int32_t column, std::int32_t row, std::int32_t cols, std::int32_t rows) {
  return column >= 1 && column <= cols && row >= 1 && row <= rows;
}

enum TSelectMode : std::uint8_t { smNone = 0, smOnOff = 1, smStd = 2, smMap = 3, smAll = 4 };

struct TRange {
  std::int32_t Min = 0;
  std::int32_t Max = 0;
};

// A title shift: the first value always, the second on alternate rows or columns.
struct TShift {
  std::int32_t First = 0;
  std::int32_t Second = 0;
};

struct TOffset {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Z = 0;
};

// Values before the settings are read; ReadSettings assigns every field.
struct TSettings {
  std::string OutFile;
  std::int32_t Debug = 0;
  std::int32_t GalaxyCols = MaxCols;
  std::int32_t GalaxyRows = MaxRows;
  TRange SizeX{-36500, 190200};
  TRange SizeY{-84000, 54000};
  TRange SizeZ{-9000, 24400};
  TSelectMode BoxMode = smNone;
  TSelectMode TitleMode = smNone;
  TShift TtlShiftX;
  TShift TtlShiftY;
  TShift TtlShiftZ;
  double TtlRotate = 0.0;
  TSelectMode GateMode = smNone;
  TOffset GateL;
  TOffset GateR;
  TOffset GateU;
  TOffset GateD;
  std::string Preview;   // path of the SVG preview; empty means none
  bool Check = false;    // the map check's findings are shown during the run
  bool GameMaps = false; // maps are read as the game and its mods write them
};

// The galaxy that the settings configure, which may be smaller than the table.
inline bool InGalaxy(const TSettings &settings, std::int32_t column, std::int32_t row) {
  return InGrid(column, row, settings.GalaxyCols, settings.GalaxyRows);
}

struct TBodObject {
  bool Enabled = false;
  std::string Body;
  std::string Name;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Z = 0;
};

struct TSector {
  bool Present = false;
  TBodObject Box;
  TBodObject Title;
  TBodObject GateL;
  TBodObject GateR;
  TBodObject GateU;
  TBodObject GateD;
};

// The full 20 x 24 table, indexed row first and 1-based like the grid itself.
template <class T> class TGrid {
public:
  TGrid() : cells_(MaxRows * MaxCols) {}
  T &operator()(int row, int col) { return cells_[Index(row, col)]; }
  const T &operator()(int row, int col) const { return cells_[Index(row, col)]; }

private:
  static std::size_t Index(int row, int col) {
    if (!InGrid(col, row, MaxCols, MaxRows))
      throw std::logic_error("grid index out of range");
    return static_cast<std::size_t>(row - 1) * MaxCols + static_cast<std::size_t>(col - 1);
  }
  std::vector<T> cells_;
};

using TSectors = TGrid<TSector>;

// What the map lists in a cell of the table: a sector, and the sides of its gates by their
// standard-map bits.
struct TListed {
  bool Sector = false;
  std::int32_t Gates = 0;
};
using TMapListing = TGrid<TListed>;
// 0 for a blank cell, else 0x40 OR the hexadecimal digit drawn there.
using TStdMapCells = TGrid<std::int32_t>;

// The four gates of a sector, in the order in which a sector writes them. Each leads to the
// neighbour at ToCol, ToRow from its sector, whose gate of side Facing leads back.
struct TGateSide {
  TBodObject TSector::*Gate;
  TOffset TSettings::*Offset; // from the sector's position
  std::int32_t ToCol;
  std::int32_t ToRow;
  std::int32_t StdMapBit; // the gate's bit in a standard map cell
  std::size_t Facing;
  std::string_view Tail; // the end of its object line
  std::string_view Name;
  std::int32_t Gid; // the side's number in the game's maps
};

enum : std::size_t { SideL, SideR, SideU, SideD };

inline constexpr TGateSide GateSides[] = {
    {&TSector::GateL, &TSettings::GateL, -1, 0, 4, SideR,
     "0.000000; 0.000000; 0.000000;  0.000000; -1; -1; } //L\r\n", "west", 2},
    {&TSector::GateR, &TSettings::GateR, 1, 0, 8, SideL,
     "0.500000; 1.000000; 0.000000;  0.000000; -1; -1; } //R\r\n", "east", 3},
    {&TSector::GateU, &TSettings::GateU, 0, -1, 1, SideD,
     "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //U\r\n", "north", 0},
    {&TSector::GateD, &TSettings::GateD, 0, 1, 2, SideU,
     "0.250000; 0.000000; 0.000000; -1.000000; -1; -1; } //D\r\n", "south", 1},
};

} // namespace ks
