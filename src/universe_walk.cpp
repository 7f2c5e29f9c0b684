/*
 * Turns the parsed XML tree into a table of which cells hold a sector and which gates each sector
 * has. One recursive walk goes three levels deep: the root is checked, a sector at the second
 * level sets the current cell, and the gates below it add their bits to that cell. On a large map
 * helper threads pick out the gates first, but the walk itself stays on one thread, so warnings
 * and errors come in document order. A strict walk stops the run at a bad map, while the lenient
 * one for the picture passes over the same places.
 */
#include "universe_walk.h"

#include "errors.h"
#include "numbers.h"
#include "text.h"
#include "threads.h"
#include "universe_parse.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace ks {

// The argument is put in upper case and the table is not, so an entry with a lower-case letter
// would never match.
const TGateCode *FindGateCode(std::string_view s) {
  std::string code(s);
  std::transform(code.begin(), code.end(), code.begin(), UpperAscii);
  for (const TGateCode &kind : GateCodes)
    if (code == kind.Digit || code == kind.Word)
      return &kind;
  return nullptr;
}

const TGateSide *SideOfGid(std::string_view gid) {
  for (const TGateCode &kind : GateCodes)
    if (kind.Side && gid == kind.Digit)
      return kind.Side;
  return nullptr;
}

bool RootAccepted(const pugi::xml_node &root, bool gameMaps) {
  const bool nameOk = std::string_view(root.name()) == RootName;
  const bool xmlnsOk = gameMaps || Attribute(root, "xmlns") == RootNamespace;
  return nameOk && xmlnsOk;
}

// A code found in the table settles the matter even when it has no side; the gid is looked at only
// for an unknown code in a game map.
TGatePlace PlaceGate(const pugi::xml_node &gate, bool gameMaps) {
  if (const TGateCode *code = FindGateCode(Attribute(gate, "s")))
    return {code, code->Side, false};
  if (!gameMaps)
    return {};
  return {nullptr, SideOfGid(Attribute(gate, "gid")), true};
}

std::string SectorText(std::int32_t column, std::int32_t row) {
  return "(sector = " + std::to_string(column) + "," + std::to_string(row) + ")";
}

// Shifts the map's zero-based number to the table's 1-based index: "0" gives 1 and "23" gives 24.
// A text that is no number gives 0, which InGrid rejects for every grid. The largest 32-bit value
// is caught before the addition, which would overflow.
TCoordinate ReadCoordinate(std::string_view text) {
  const IntConversion number = ConvertInt(text);
  if (!number.Ok)
    return {0, false, false};
  if (number.Value == std::numeric_limits<std::int32_t>::max())
    return {0, true, true};
  return {number.Value + 1, true, false};
}

namespace {

// A map coordinate is zero-based; a text that is no number counts as -1.
std::int32_t GridIndex(std::string_view text) {
  const TCoordinate coordinate = ReadCoordinate(text);
  if (coordinate.Overflow)
    throw RunError("EIntOverflow", "Integer overflow");
  return coordinate.Index;
}

// A sector or a gate outside the galaxy is said once for each object that it would have drawn.
void WarnOutsideGalaxy(Console &warnings, std::int32_t column, std::int32_t row) {
  warnings.Line("Warn: coord of sector[" + std::to_string(column) + "," + std::to_string(row) +
                "] out of bounds Galaxy");
}

bool IsGate(const pugi::xml_node &item) {
  return Attribute(item, "t") == "18" && HasAttributes(item, MinAttributes);
}

class Walker {
public:
  // lenient: what stops a run is passed over, and a gate whose code is not in the table stands
  // where its gid puts it, as for a map read as the game writes it.
  Walker(const TSettings &settings, Console &warnings, const ChildScan *gates, bool lenient = false)
      : settings_(settings), warnings_(warnings), gates_(gates), lenient_(lenient) {}

  TMapListing Listing() && { return std::move(listing_); }

  void WalkItem(const pugi::xml_node &item) {
    ++depth_;
    if (depth_ == 1)
      CheckRoot(item);
    else if (depth_ == 2)
      TakeSector(item);
    else if (depth_ == 3)
      TakeGate(item);
    // Nothing below a gate's depth changes anything, so the walk stops there.
    if (depth_ == 2 && gates_) {
      // The index advances for every second-level element, also one that TakeSector turned down;
      // otherwise later gates would land in the wrong sector.
      for (const pugi::xml_node &gate : gates_->Of(parentIndex_++))
        WalkItem(gate);
    } else if (depth_ < 3) {
      for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
          WalkItem(child);
    }
    // Without this reset, gates below a following element that is no sector would be added to the
    // previous sector's cell.
    if (depth_ <= 2) {
      curCol_ = 0;
      curRow_ = 0;
    }
    --depth_;
  }

private:
  void CheckRoot(const pugi::xml_node &item) {
    if (!lenient_ && !RootAccepted(item, settings_.GameMaps))
      throw FatalError(std::string(BadXmlFile));
  }

  void TakeSector(const pugi::xml_node &item) {
    if (Attribute(item, "t") != "1" || !HasAttributes(item, MinAttributes))
      return;
    // Must come before GridIndex, which throws on overflow even in a lenient walk.
    if (lenient_ && (ReadCoordinate(Attribute(item, "x")).Overflow ||
                     ReadCoordinate(Attribute(item, "y")).Overflow))
      return;
    const std::int32_t column = GridIndex(Attribute(item, "x"));
    const std::int32_t row = GridIndex(Attribute(item, "y"));
    if (lenient_ && !InGrid(column, row, MaxCols, MaxRows))
      return;
    // Only the 24 x 20 table is a hard limit: x="24" gives column 25 and stops the run. With 10
    // galaxy columns, x="10" gives column 11, which is still listed but warned of.
    if (!InGrid(column, row, MaxCols, MaxRows))
      throw FatalError(std::string(BadSectorCoordinates) + " " + SectorText(column, row));
    listing_(row, column).Sector = true;
    if (!InGalaxy(settings_, column, row)) {
      WarnOutsideGalaxy(warnings_, column, row); // its box
      WarnOutsideGalaxy(warnings_, column, row); // its title
    }
    curCol_ = column;
    curRow_ = row;
  }

  void TakeGate(const pugi::xml_node &item) {
    // At cell 0,0 no sector is open: a gate there stops a strict run, while an item that is no
    // gate is ignored.
    if (!IsGate(item) || (lenient_ && !InGrid(curCol_, curRow_, MaxCols, MaxRows)))
      return;
    if (!InGrid(curCol_, curRow_, MaxCols, MaxRows))
      throw FatalError(std::string(BadSectorCoordinates) + " " + SectorText(curCol_, curRow_));
    const TGatePlace place = PlaceGate(item, settings_.GameMaps || lenient_);
    if (place.Stops())
      throw FatalError(std::string(BadGateType) + " " + SectorText(curCol_, curRow_));
    if (!place.Side)
      return;
    if (!InGalaxy(settings_, curCol_, curRow_))
      WarnOutsideGalaxy(warnings_, curCol_, curRow_);
    // Bits add up over the gates of a cell: west (4) and north (1) give 5, and a repeated side
    // changes nothing.
    listing_(curRow_, curCol_).Gates |= place.Side->StdMapBit;
  }

  const TSettings &settings_;
  Console &warnings_;
  TMapListing listing_;
  const ChildScan *gates_; // null: every child is looked at here
  bool lenient_;
  std::size_t parentIndex_ = 0;
  int depth_ = 0;
  std::int32_t curCol_ = 0;
  std::int32_t curRow_ = 0;
};

} // namespace

TMapListing WalkUniverse(const UniverseTree &tree, const TSettings &settings, Console &console) {
  const pugi::xml_node root = tree.Document().document_element();
  // The looks only read memory, so more threads than for backing pages still help.
  const unsigned threads = HelperThreads(tree.TextSize(), 8);
  std::optional<ChildScan> gates;
  if (threads > 1)
    gates.emplace(root, threads, IsGate);
  // An incomplete scan is not used: the walker gets null and looks at every child itself.
  Walker walker(settings, console, gates && gates->Complete() ? &*gates : nullptr);
  walker.WalkItem(root);
  return std::move(walker).Listing();
}

TMapListing WalkForPicture(const UniverseTree &tree, const TSettings &settings) {
  std::ostringstream unseen; // the check's findings say what the walk would warn of
  Console warnings(unseen);
  Walker walker(settings, warnings, nullptr, true);
  walker.WalkItem(tree.Document().document_element());
  return std::move(walker).Listing();
}

TMapListing ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                         Console &console) {
  // The tree is a temporary that lasts until the walk returns; the listing holds only flags and
  // bits, so nothing in it points into the tree.
  return WalkUniverse(ParseUniverse(mapName, std::move(map)), settings, console);
}

} // namespace ks
