// The layer over pugixml: the map parsed in place in its buffer, and the few looks at an
// element that the walk needs.
#pragma once

#include "errors.h"
#include "map_buffer.h"

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ks {

// Room for the parser's tree beyond the text. No tree takes more than about 27 bytes per byte
// of text: an empty element and one character of text, 5 bytes, give two nodes of 64 bytes,
// and a Latin-1 map is first converted into a copy twice its size. Where the system grants
// address space only as far as memory can back it, the smaller room is tried.
inline constexpr std::size_t ParserTreeRoom[] = {32, 8};

struct TParsedMap;

// The parsed map, whose tree lives in the map's buffer and goes with it.
class UniverseTree {
public:
  UniverseTree(UniverseTree &&other) noexcept
      : map_(std::move(other.map_)), document_(std::exchange(other.document_, nullptr)),
        text_(other.text_) {}
  UniverseTree &operator=(UniverseTree &&) = delete;
  ~UniverseTree();
  const pugi::xml_document &Document() const { return *document_; }
  std::size_t TextSize() const { return map_.TextSize(); }
  // The line and column of a name or value of the tree, counted in the map as read.
  TPlace PlaceOf(const char *inTree) const {
    return map_.PlaceOf(static_cast<std::size_t>(inTree - text_));
  }

private:
  friend UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map);
  friend TParsedMap ParseForCheck(MapBuffer map);
  UniverseTree(MapBuffer map, const pugi::xml_document *document);

  MapBuffer map_;
  const pugi::xml_document *document_;
  const char *text_; // where the parser's text begins: the map's, or the parser's copy of it
};

// A malformed map as the check reports it: the place and the parser's words as a run gives
// them, and at a closing tag that does not match, the element that is still open.
struct TXmlFault {
  TPlace Place;
  std::string What;
  std::string OpenElement;       // its name; empty when none is open
  TPlace OpenPlace;              // its '<'
  bool Utf16WithoutMark = false; // the bytes look like UTF-16 that has no byte-order mark
};

// The tree, also of a map with a fault: then it holds what was parsed before the fault.
struct TParsedMap {
  std::optional<UniverseTree> Tree;
  std::optional<TXmlFault> Fault;
};

// The EXmlError of a fault; mapName (UTF-8) only names the file.
RunError XmlFaultError(std::string_view mapName, const TXmlFault &fault);

// mapName (UTF-8) only names the file in error messages. EXmlError.
UniverseTree ParseUniverse(std::string_view mapName, MapBuffer map);
// The same parse, with a fault handed back. The parser works on a copy of the text, so that
// the open element at a fault can be named from the bytes as read.
TParsedMap ParseForCheck(MapBuffer map);

// The first attribute of that name, letter case ignored.
pugi::xml_attribute FindAttribute(const pugi::xml_node &item, std::string_view name);
// Its value; empty when there is none.
std::string_view Attribute(const pugi::xml_node &item, std::string_view name);
// Only "at least so many" matters, so the count stops there.
bool HasAttributes(const pugi::xml_node &item, std::size_t count);

} // namespace ks
