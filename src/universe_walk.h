// The universe map reader: walks the parsed map and lists the sectors and gates in it; which of
// them are drawn is the selection's (scene.h).
#pragma once

#include "console.h"
#include "map_buffer.h"
#include "types.h"

#include <pugixml.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace ks {

class UniverseTree;

// A sector or a gate element has at least so many attributes.
inline constexpr std::size_t MinAttributes = 7;

// The root element's name and, unless the map is read as the game writes it, its xmlns.
inline constexpr std::string_view RootName = "universe";
inline constexpr std::string_view RootNamespace = "XUNIVERS.xsd";

// The messages that a run stops with at a map; the check quotes them.
inline constexpr std::string_view BadXmlFile = "bad XML file!";
inline constexpr std::string_view BadSectorCoordinates = "bad sector coordinates!";
inline constexpr std::string_view BadGateType = "bad gate type!";
// "(sector = 3,4)", the column and row counted from 1, as those messages end.
std::string SectorText(std::int32_t column, std::int32_t row);

// A sector's x or y as a run reads it: the column or row from 1, where text that is no whole
// number counts as -1 (column 0), and the largest whole number cannot be counted up.
struct TCoordinate {
  std::int32_t Index = 0;
  bool Number = false;   // the text reads as a whole number
  bool Overflow = false; // it is the largest one: a run stops with EIntOverflow
};
TCoordinate ReadCoordinate(std::string_view text);

// A gate's code in the map, as a digit or a word; the Xenon gate leads to no neighbour.
struct TGateCode {
  std::string_view Digit;
  std::string_view Word;
  const TGateSide *Side;
};

inline constexpr TGateCode GateCodes[] = {
    {"0", "SS_WG_NORTH", &GateSides[SideU]}, {"1", "SS_WG_SOUTH", &GateSides[SideD]},
    {"2", "SS_WG_WEST", &GateSides[SideL]},  {"3", "SS_WG_EAST", &GateSides[SideR]},
    {"4", "SS_WG_XENON", nullptr},
};

// The children that `take` picks among those of each element below the root, in document order.
// At depth 3 only a few children matter, but a large map has hundreds of thousands of others
// and each look at one waits on memory, so the looks are shared out among threads, one element
// below the root at a time; the walk itself stays in document order on its thread.
class ChildScan {
public:
  template <class Take> ChildScan(const pugi::xml_node &root, unsigned threads, Take take) {
    std::vector<pugi::xml_node> parents;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        parents.push_back(child);
    taken_.resize(parents.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto scan = [&] {
      try {
        for (std::size_t i = next++; i < parents.size(); i = next++)
          for (pugi::xml_node child = parents[i].first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && take(child))
              taken_[i].push_back(child);
      } catch (const std::bad_alloc &) {
        failed = true;
      }
    };
    std::vector<std::thread> helpers;
    try {
      for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back(scan);
    } catch (const std::system_error &) {
    }
    scan();
    for (std::thread &helper : helpers)
      helper.join();
    complete_ = !failed;
  }

  bool Complete() const { return complete_; }
  // Of the index-th element below the root, counting elements only.
  const std::vector<pugi::xml_node> &Of(std::size_t index) const { return taken_[index]; }

private:
  std::vector<std::vector<pugi::xml_node>> taken_;
  bool complete_ = false;
};

// The code that an "s" value names, letter case ignored; null for none.
const TGateCode *FindGateCode(std::string_view s);

// The side that a gid names by its exact text: "0" north, "1" south, "2" west, "3" east; null
// for any other text.
const TGateSide *SideOfGid(std::string_view gid);

// Whether a run takes this root element: named "universe" (letter case counts) and, unless the
// map is read as the game writes it, with xmlns="XUNIVERS.xsd".
bool RootAccepted(const pugi::xml_node &root, bool gameMaps);

// Where a gate element stands. The game's maps give gates of other models codes of their own
// and keep the side in gid; read as the game writes them, a gate whose code is not in the table
// stands on the side that its gid names, or on no side of the grid.
struct TGatePlace {
  const TGateCode *Code = nullptr; // its row of the gate table; null when it is in none
  const TGateSide *Side = nullptr; // the side whose marker it takes; null for none
  bool ByGid = false;              // placed by its gid
  bool Stops() const { return Code == nullptr && !ByGid; } // a run stops at it
};
TGatePlace PlaceGate(const pugi::xml_node &gate, bool gameMaps);

// What the parsed map lists. The walk warns of each sector outside the galaxy once for its box
// and once for its title, and of each of its gates on a side once.
TMapListing WalkUniverse(const UniverseTree &tree, const TSettings &settings, Console &console);
// Parses the map, then walks it; mapName (UTF-8) only names the file in error messages.
TMapListing ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                         Console &console);
// The walk of a check's picture, also of a map that stops a run: it passes over what would stop
// it and places a gate whose code is not in the table by its gid; it says nothing.
TMapListing WalkForPicture(const UniverseTree &tree, const TSettings &settings);

} // namespace ks
