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

TGatePlace PlaceGate(const pugi::xml_node &gate, bool gameMaps) {
  if (const TGateCode *code = FindGateCode(Attribute(gate, "s")))
    return {code, code->Side, false};
  if (!gameMaps)
    return {};
  return {nullptr, SideOfGid(Attribute(gate, "gid")), true};
}

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row) {
  if (!InGalaxy(sel.Settings, column, row))
    return false;
  return sel.Settings.BoxMode == smAll || sel.Settings.BoxMode == smMap;
}

bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row) {
  if (!InGalaxy(sel.Settings, column, row))
    return false;
  switch (sel.Settings.TitleMode) {
  case smAll:
  case smMap:
    return true;
  case smStd:
    return sel.StdMapCells(row, column) != 0;
  default:
    return false;
  }
}

bool GateWanted(const TSelection &sel, std::int32_t column, std::int32_t row, std::int32_t mask) {
  if (!InGalaxy(sel.Settings, column, row))
    return false;
  switch (sel.Settings.GateMode) {
  case smAll:
  case smMap:
    return true;
  case smStd:
    return (sel.StdMapCells(row, column) & mask) != 0;
  default:
    return false;
  }
}

std::string SectorText(std::int32_t column, std::int32_t row) {
  return "(sector = " + std::to_string(column) + "," + std::to_string(row) + ")";
}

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

// Each rule that a sector or a gate outside the galaxy meets says so on a line of its own.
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
  Walker(const TSelection &sel, Console &warnings, TSectors &sectors, const ChildScan *gates,
         bool lenient = false)
      : sel_(sel), warnings_(warnings), sectors_(sectors), gates_(gates), lenient_(lenient) {}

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
      for (const pugi::xml_node &gate : gates_->Of(parentIndex_++))
        WalkItem(gate);
    } else if (depth_ < 3) {
      for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
          WalkItem(child);
    }
    if (depth_ <= 2) {
      curCol_ = 0;
      curRow_ = 0;
    }
    --depth_;
  }

private:
  void CheckRoot(const pugi::xml_node &item) {
    if (!lenient_ && !RootAccepted(item, sel_.Settings.GameMaps))
      throw FatalError(std::string(BadXmlFile));
  }

  void TakeSector(const pugi::xml_node &item) {
    if (Attribute(item, "t") != "1" || !HasAttributes(item, MinAttributes))
      return;
    if (lenient_ && (ReadCoordinate(Attribute(item, "x")).Overflow ||
                     ReadCoordinate(Attribute(item, "y")).Overflow))
      return;
    const std::int32_t column = GridIndex(Attribute(item, "x"));
    const std::int32_t row = GridIndex(Attribute(item, "y"));
    if (lenient_ && !InGrid(column, row, MaxCols, MaxRows))
      return;
    if (!InGrid(column, row, MaxCols, MaxRows))
      throw FatalError(std::string(BadSectorCoordinates) + " " + SectorText(column, row));
    TSector &sector = sectors_(row, column);
    sector.Present = true;
    if (!InGalaxy(sel_.Settings, column, row)) {
      WarnOutsideGalaxy(warnings_, column, row); // the box rule
      WarnOutsideGalaxy(warnings_, column, row); // the title rule
    }
    sector.Box.Enabled = BoxWanted(sel_, column, row);
    sector.Title.Enabled = TitleWanted(sel_, column, row);
    curCol_ = column;
    curRow_ = row;
  }

  void TakeGate(const pugi::xml_node &item) {
    if (!IsGate(item) || (lenient_ && !InGrid(curCol_, curRow_, MaxCols, MaxRows)))
      return;
    if (!InGrid(curCol_, curRow_, MaxCols, MaxRows))
      throw FatalError(std::string(BadSectorCoordinates) + " " + SectorText(curCol_, curRow_));
    const TGatePlace place = PlaceGate(item, sel_.Settings.GameMaps || lenient_);
    if (place.Stops())
      throw FatalError(std::string(BadGateType) + " " + SectorText(curCol_, curRow_));
    if (!place.Side)
      return;
    if (!InGalaxy(sel_.Settings, curCol_, curRow_))
      WarnOutsideGalaxy(warnings_, curCol_, curRow_);
    (sectors_(curRow_, curCol_).*place.Side->Gate).Enabled =
        GateWanted(sel_, curCol_, curRow_, place.Side->StdMapBit);
  }

  const TSelection &sel_;
  Console &warnings_;
  TSectors &sectors_;
  const ChildScan *gates_; // null: every child is looked at here
  bool lenient_;
  std::size_t parentIndex_ = 0;
  int depth_ = 0;
  std::int32_t curCol_ = 0;
  std::int32_t curRow_ = 0;
};

} // namespace

void WalkUniverse(const UniverseTree &tree, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console) {
  const TSelection sel{settings, stdMapCells};
  const pugi::xml_node root = tree.Document().document_element();
  // The looks only read memory, so more threads than for backing pages still help.
  const unsigned threads = HelperThreads(tree.TextSize(), 8);
  std::optional<ChildScan> gates;
  if (threads > 1)
    gates.emplace(root, threads, IsGate);
  Walker(sel, console, sectors, gates && gates->Complete() ? &*gates : nullptr).WalkItem(root);
}

void WalkForPicture(const UniverseTree &tree, const TSettings &settings,
                    const TStdMapCells &stdMapCells, TSectors &sectors) {
  const TSelection sel{settings, stdMapCells};
  std::ostringstream unseen; // the check's findings say what the walk would warn of
  Console warnings(unseen);
  Walker(sel, warnings, sectors, nullptr, true).WalkItem(tree.Document().document_element());
}

void ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console) {
  const UniverseTree tree = ParseUniverse(mapName, std::move(map));
  console.Line("Parse file. Please wait...");
  WalkUniverse(tree, settings, stdMapCells, sectors, console);
}

} // namespace ks
