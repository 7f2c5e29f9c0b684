// The universe map reader: loads the map and sets the flags of the sectors and gates in it.
#pragma once

#include "ks_const.h"
#include "ks_utils.h"

#include <string>
#include <string_view>
#include <utility>

namespace pugi {
class xml_document;
}

namespace ks {

struct TSelection {
  const TSettings &Settings;
  const TStdMapCells &StdMapCells;
  Console &Warnings;
};

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row);
bool GateWanted(const TSelection &sel, std::int32_t column, std::int32_t row, std::int32_t mask);

// map holds the file's bytes; mapName only names the file in error messages.
void ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);

// The two steps of ReadUniverse, apart for the benchmarks: the parsed map, whose tree lives in
// the map's buffer and goes with it, and the walk over it.
class UniverseTree {
public:
  UniverseTree(UniverseTree &&) = default;
  const pugi::xml_document &Document() const { return *document_; }
  std::size_t TextSize() const { return map_.TextSize(); }

private:
  friend UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map);
  UniverseTree(MapBuffer map, const pugi::xml_document *document)
      : map_(std::move(map)), document_(document) {}

  MapBuffer map_;
  const pugi::xml_document *document_;
};
UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map); // EXmlError
void WalkUniverse(const UniverseTree &tree, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console);

} // namespace ks
