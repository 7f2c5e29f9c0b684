#include "universe_parse.h"

#include "errors.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

namespace ks {

namespace {

// pugixml's names end with a 0, so they are compared without taking their length first.
bool NameIs(const char *name, std::string_view wanted) {
  for (const char c : wanted)
    if (UpperAscii(*name++) != UpperAscii(c))
      return false;
  return *name == '\0';
}

} // namespace

std::string_view Attribute(const pugi::xml_node &item, std::string_view name) {
  for (pugi::xml_attribute a = item.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name))
      return a.value();
  return {};
}

bool HasAttributes(const pugi::xml_node &item, std::size_t count) {
  for (pugi::xml_attribute a = item.first_attribute(); a && count > 0; a = a.next_attribute())
    --count;
  return count == 0;
}

namespace {

// "line 3, column 14" for a byte offset, so that a fault can be found in a large map. The text
// counted is the map as read: the in-place parse writes over the bytes that end names and
// values, line breaks among them.
std::string Place(const MapBuffer &map, std::ptrdiff_t offset) {
  std::size_t lines = 0;
  std::size_t lineStart = 0;
  std::size_t end = 0;
  map.ReadOriginal(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)),
                   [&](std::string_view piece) {
                     for (std::size_t at = piece.find('\n'); at != std::string_view::npos;
                          at = piece.find('\n', at + 1)) {
                       ++lines;
                       lineStart = end + at + 1;
                     }
                     end += piece.size();
                   });
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(end - lineStart + 1);
}

// A little less than the memory of the tree that pugixml builds: eight pointers for each
// element and five for each attribute, counted in evenly spread samples of a large text (the
// count leaves out the bookkeeping of pugixml's pages, and 1 % more is taken off). The room
// for it is backed while the parser runs; an estimate on the low side backs no page that the
// tree then leaves unused.
std::size_t TreeEstimate(std::string_view text) {
  constexpr std::size_t Samples = 32;
  constexpr std::size_t Window = 64 * 1024;
  const std::size_t step = text.size() > Samples * Window ? text.size() / Samples : Window;
  std::size_t elements = 0;
  std::size_t attributes = 0;
  std::size_t counted = 0;
  for (std::size_t from = 0; from < text.size(); from += step) {
    const std::string_view sample = text.substr(from, Window + 1);
    for (std::size_t i = 0; i + 1 < sample.size(); ++i) {
      const char next = sample[i + 1];
      elements += sample[i] == '<' && next != '/' && next != '!' && next != '?';
      attributes += sample[i] == '=';
    }
    counted += sample.size() - 1;
  }
  if (counted == 0)
    return 0;
  const double perByte =
      static_cast<double>(8 * elements + 5 * attributes) * sizeof(void *) / counted;
  return static_cast<std::size_t>(0.99 * perByte * static_cast<double>(text.size()));
}

// pugixml takes its allocation functions for the whole process, before any document exists,
// and hands them no context: a parse on this thread points them at its map's buffer for as long
// as it runs, and every other use of pugixml keeps the heap. Blocks from a buffer are never
// freed one by one: the buffer goes whole.
thread_local MapBuffer *parsingInto = nullptr;

// Once the room is used up the tree goes on in the heap: a map is out of memory only when the
// memory is.
void *ParserAllocate(std::size_t size) {
  if (parsingInto)
    if (void *block = parsingInto->Allocate(size))
      return block;
  return std::malloc(size);
}

void ParserFree(void *block) {
  if (!parsingInto || !parsingInto->Holds(block))
    std::free(block);
}

const bool parserMemorySet =
    (pugi::set_memory_management_functions(ParserAllocate, ParserFree), true);

class ParsingInto {
public:
  explicit ParsingInto(MapBuffer &map) { parsingInto = &map; }
  ~ParsingInto() { parsingInto = nullptr; }
};

// Gives back the pages of the tree that came from the heap; those in the buffer go with it.
void DestroyDocument(MapBuffer &map, const pugi::xml_document *document) {
  const ParsingInto into(map);
  document->~xml_document();
}

// The document of a parse that fails.
struct DocumentGuard {
  MapBuffer &Map;
  const pugi::xml_document *Document = nullptr;
  ~DocumentGuard() {
    if (Document)
      DestroyDocument(Map, Document);
  }
};

// The map as the parser takes it. A map saved as UTF-16 (with its byte-order mark) is read as
// the same text in UTF-8: the parser could convert it itself, but then the place of a fault
// would be counted in the converted text. A UTF-16 map's room is given back before the
// converted map's is taken: under a limit of address space the two would not fit together.
MapBuffer InUtf8(MapBuffer read) {
  const std::string_view text(read.Text(), read.TextSize());
  if (!HasUtf16Mark(text))
    return read;
  std::string utf8 = Utf16ToUtf8(text);
  { const MapBuffer released = std::move(read); }
  return MapBuffer(std::move(utf8), ParserTreeRoom);
}

} // namespace

UniverseTree ParseUniverse(std::string_view mapName, MapBuffer read) {
  MapBuffer map = InUtf8(std::move(read));
  const auto xmlError = [&](std::ptrdiff_t offset, std::string_view what) {
    return RunError("EXmlError",
                    Ansi("Bad XML in \"") + PathText(mapName) +
                        Ansi("\" at " + Place(map, offset) + ": " + std::string(what)));
  };
  const std::string_view text(map.Text(), map.TextSize());
  const std::size_t firstNul = text.find('\0');
  map.PrefaultTree(TreeEstimate({map.Text(), map.TextSize()}));
  // The document itself lives in the buffer too: its tree goes with the buffer in one piece
  // instead of node by node.
  pugi::xml_document *document = nullptr;
  DocumentGuard guard{map};
  pugi::xml_parse_result parsed;
  {
    const ParsingInto into(map);
    void *room = map.Allocate(sizeof(pugi::xml_document));
    if (!room)
      throw std::bad_alloc();
    document = new (room) pugi::xml_document;
    guard.Document = document;
    // Attribute values with their character references are all the walk needs. The bytes are
    // taken as they are, whatever encoding the declaration names: the walk compares only ASCII.
    parsed = document->load_buffer_inplace(
        map.Text(), map.TextSize(), pugi::parse_minimal | pugi::parse_escapes, pugi::encoding_utf8);
  }
  map.StopPrefaulting();
  // The room for the tree is used up: no fault of the map.
  if (parsed.status == pugi::status_out_of_memory)
    throw std::bad_alloc();
  if (!parsed)
    throw xmlError(parsed.offset, parsed.description());
  // The parser takes several top-level elements; the sectors of a second one would be lost.
  for (pugi::xml_node extra = document->document_element().next_sibling(); extra;
       extra = extra.next_sibling())
    if (extra.type() == pugi::node_element)
      throw xmlError(extra.offset_debug() - 1, "More than one root element");
  // The parser ends the document at a NUL byte, which XML allows nowhere; a parse that still
  // succeeds has stopped there, after the root element, and would drop the rest unseen.
  if (firstNul != std::string_view::npos)
    throw xmlError(static_cast<std::ptrdiff_t>(firstNul), "NUL character after the root element");
  guard.Document = nullptr;
  return UniverseTree(std::move(map), document);
}

UniverseTree::~UniverseTree() {
  if (document_)
    DestroyDocument(map_, document_);
}

} // namespace ks
