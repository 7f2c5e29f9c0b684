// The layer over pugixml: the map parsed in place in its buffer, and the few looks at an
// element that the walk needs.
#pragma once

#include "map_buffer.h"

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>
#include <utility>

namespace ks {

// Room for the parser's tree beyond the text. No tree takes more than about 27 bytes per byte
// of text: an empty element and one character of text, 5 bytes, give two nodes of 64 bytes,
// and a Latin-1 map is first converted into a copy twice its size. Where the system grants
// address space only as far as memory can back it, the smaller room is tried.
inline constexpr std::size_t ParserTreeRoom[] = {32, 8};

// The parsed map, whose tree lives in the map's buffer and goes with it.
class UniverseTree {
public:
  UniverseTree(UniverseTree &&other) noexcept
      : map_(std::move(other.map_)), document_(std::exchange(other.document_, nullptr)) {}
  ~UniverseTree();
  const pugi::xml_document &Document() const { return *document_; }
  std::size_t TextSize() const { return map_.TextSize(); }

private:
  friend UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map);
  UniverseTree(MapBuffer map, const pugi::xml_document *document)
      : map_(std::move(map)), document_(document) {}

  MapBuffer map_;
  const pugi::xml_document *document_;
};

// mapName (UTF-8) only names the file in error messages. EXmlError.
UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map);

// The first attribute of that name, letter case ignored; empty when there is none.
std::string_view Attribute(const pugi::xml_node &item, std::string_view name);
// Only "at least so many" matters, so the count stops there.
bool HasAttributes(const pugi::xml_node &item, std::size_t count);

} // namespace ks
