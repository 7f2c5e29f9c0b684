// Where the picture's marks sit, in the scene's units with the page's y pointing south (y = -Y):
// the sizes of the shapes, the room a title's letters take, gate markers placed on their box's
// edge where they cover no title, and links led clear of the markers between their ends.
#pragma once

#include "layout.h"
#include "scene.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct TPoint {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  bool operator==(const TPoint &) const = default;
};

struct TRect {
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Meets(const TRect &other) const {
    return Left < other.Right && other.Left < Right && Top < other.Bottom && other.Top < Bottom;
  }
  bool operator==(const TRect &) const = default;
};

struct TGeometry {
  TGridStep Step;
  std::int64_t Cell = 0; // the smaller step, so that neighbouring squares never overlap
  std::int64_t Side = 0; // even, so that X, Y is the square's centre
  std::int64_t GateRadius = 0;
  std::int64_t LabelSize = 0; // a title's letters
  std::int64_t AxisSize = 0;  // the grid's numbers, larger: they have the room
  std::int64_t Line = 0;
  std::int64_t GridLeft = 0; // each box stands in the middle of its cell of the used grid
  std::int64_t GridTop = 0;
  std::int64_t GridWidth = 0;
  std::int64_t GridHeight = 0;
};
// The titles' letters are as large as the scene's title places leave them room for: from a
// fifth of a cell up to three tenths, where no title's letters meet another's or another box.
TGeometry Geometry(const TScene &scene);

// Where the layout puts the box of a column and row, inside the used grid or not.
TPoint BoxAt(const TSettings &settings, std::int64_t c, std::int64_t r);

// A title's label: the sector's x and y in the map.
std::string TitleLabel(std::int32_t c, std::int32_t r);

class TGatePlaces {
public:
  TGatePlaces(const TScene &scene, const TGeometry &geometry);
  // The centre of the marker of a side of a column and row. Each marker sits inside its box by
  // the middle of its edge, or moved along the edge to where it and the line to its
  // neighbour's facing marker cross no title (both ends of a facing pair move alike), or else
  // where the marker alone covers none, a little further into the box if need be; past the
  // corner only where its edge has no such room.
  // Worked out once for each side of each cell: the picture asks for a marker once for each
  // gate, link, arrow and finding about it.
  TPoint At(std::int32_t c, std::int32_t r, std::size_t side) const;
  // The place of the k-th of count gates on no side of the grid: inside the box, in a row clear
  // of the markers of its drawn sides, in its south half or, where a title is there, its north
  // half or its middle.
  TPoint Inside(std::int32_t c, std::int32_t r, std::size_t k, std::size_t count,
                const std::vector<std::size_t> &sides) const;
  const std::vector<TRect> &Titles() const { return titles_; }
  // The room of a gate marker centred there.
  TRect Marker(TPoint at) const;

private:
  TPoint Place(std::int32_t c, std::int32_t r, std::size_t side) const;
  TPoint Candidate(std::int32_t c, std::int32_t r, std::size_t side, std::int64_t shift,
                   std::int64_t inward) const;

  const TScene &scene_;
  const TGeometry &g_;
  std::vector<TRect> titles_;                         // the room of every written title
  mutable std::vector<std::optional<TPoint>> placed_; // At's answers, by cell and side
};

// The way of a link from one gate marker to another: straight, or where that would cross another
// marker (a room of `markers`, the ends' own left out), bent once beside its middle or a third
// of its way, or its middle third shifted aside, the least that passes clear of them all;
// straight where none does.
std::vector<TPoint> LinkRoute(TPoint from, TPoint to, const std::vector<TRect> &markers,
                              const TGeometry &geometry);

} // namespace ks
