#include "universe_parse.h"

#include "errors.h"
#include "platform.h"
#include "text.h"
#include "utf.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace ks {

namespace {

// As UpperAscii, inline: the check and the walk look up the attributes of every gate.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// pugixml's names end with a 0, so they are compared without taking their length first.
bool NameIs(const char *name, std::string_view wanted) {
  for (const char c : wanted)
    if (Upper(*name++) != Upper(c))
      return false;
  return *name == '\0';
}

} // namespace

UniverseTree::UniverseTree(MapBuffer map, const pugi::xml_document *document)
    : map_(std::move(map)), document_(document), text_(map_.Text()) {
  // A parse of a copy leaves the tree's names in the copy.
  const pugi::xml_node root = document->document_element();
  if (root && root.offset_debug() >= 0)
    text_ = root.name() - root.offset_debug();
}

pugi::xml_attribute FindAttribute(const pugi::xml_node &item, std::string_view name) {
  for (pugi::xml_attribute a = item.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name))
      return a;
  return {};
}

std::string_view Attribute(const pugi::xml_node &item, std::string_view name) {
  return FindAttribute(item, name).value();
}

bool HasAttributes(const pugi::xml_node &item, std::size_t count) {
  for (pugi::xml_attribute a = item.first_attribute(); a && count > 0; a = a.next_attribute())
    --count;
  return count == 0;
}

namespace {

// A little less than the memory of the tree that pugixml builds: eight pointers for each
// element and five for each attribute, counted in evenly spread samples of a large text (the
// count leaves out the bookkeeping of pugixml's pages, and 1 % more is taken off). The room
// for it is backed while the parser runs; an estimate on the low side backs no page that the
// tree then leaves unused.
std::size_t TreeEstimate(std::string_view text) {
  constexpr std::size_t Samples = 32;
  constexpr std::size_t Window = std::size_t{64} * 1024;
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
  read.LeaveToProcessEnd(false);
  { const MapBuffer released = std::move(read); }
  return MapBuffer(std::move(utf8), ParserTreeRoom);
}

TPlace PlaceAt(const MapBuffer &map, std::ptrdiff_t offset) {
  return map.PlaceOf(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
}

// A fault of the map: its byte offset and the parser's words; no words when the map parsed.
struct Parse {
  const pugi::xml_document *Document = nullptr;
  pugi::xml_parse_status Status = pugi::status_ok;
  std::ptrdiff_t FaultAt = 0;
  std::string Fault;
};

// inPlace: the parser writes over the text. Otherwise it works on a copy in the buffer's room
// and the text stays as read.
Parse ParseIn(MapBuffer &map, bool inPlace) {
  const std::string_view text(map.Text(), map.TextSize());
  const char *const nul = FindByte(text.data(), text.size(), '\0');
  const std::size_t firstNul = nul ? static_cast<std::size_t>(nul - text.data()) : text.npos;
  map.PrefaultTree(TreeEstimate(text) + (inPlace ? 0 : text.size()));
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
    constexpr unsigned options = pugi::parse_minimal | pugi::parse_escapes;
    parsed = inPlace
                 ? document->load_buffer_inplace(map.Text(), map.TextSize(), options,
                                                 pugi::encoding_utf8)
                 : document->load_buffer(map.Text(), map.TextSize(), options, pugi::encoding_utf8);
  }
  map.StopPrefaulting();
  // The room for the tree is used up: no fault of the map.
  if (parsed.status == pugi::status_out_of_memory)
    throw std::bad_alloc();
  // The parse of a copy keeps the tree up to a fault, for the findings before it.
  const auto fault = [&](pugi::xml_parse_status status, std::ptrdiff_t at, std::string what) {
    if (inPlace)
      return Parse{nullptr, status, at, std::move(what)};
    guard.Document = nullptr;
    return Parse{document, status, at, std::move(what)};
  };
  if (!parsed)
    return fault(parsed.status, parsed.offset, parsed.description());
  // The parser takes several top-level elements; the sectors of a second one would be lost.
  for (pugi::xml_node extra = document->document_element().next_sibling(); extra;
       extra = extra.next_sibling())
    if (extra.type() == pugi::node_element)
      return fault(pugi::status_ok, extra.offset_debug() - 1, "More than one root element");
  // The parser ends the document at a NUL byte, which XML allows nowhere; a parse that still
  // succeeds has stopped there, after the root element, and would drop the rest unseen.
  if (firstNul != std::string_view::npos)
    return fault(pugi::status_ok, static_cast<std::ptrdiff_t>(firstNul),
                 "NUL character after the root element");
  guard.Document = nullptr;
  return {document, pugi::status_ok, 0, {}};
}

std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

// The innermost element still open where the text ends, by a scan of its tags, and the offset
// of its '<'; the text is what parsed before the fault.
std::pair<std::string, std::size_t> OpenElement(std::string_view text) {
  std::vector<std::pair<std::string_view, std::size_t>> open;
  for (std::size_t at = text.find('<'); at < text.size(); at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = SkipPast(text, at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = SkipPast(text, at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = SkipPast(text, at + 2, "?>");
    } else if (rest.starts_with("<!")) {
      // A DOCTYPE may hold declarations in brackets.
      int brackets = 0;
      for (++at; at < text.size(); ++at) {
        if (text[at] == '[')
          ++brackets;
        else if (text[at] == ']')
          --brackets;
        else if (text[at] == '>' && brackets <= 0)
          break;
      }
      ++at;
    } else if (rest.starts_with("</")) {
      if (!open.empty())
        open.pop_back();
      at = SkipPast(text, at, ">");
    } else {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] != '>' && text[end] != '/' &&
             static_cast<unsigned char>(text[end]) > 32)
        ++end;
      const std::string_view name = text.substr(at + 1, end - at - 1);
      char quote = 0;
      for (; end < text.size() && (quote || text[end] != '>'); ++end)
        if (quote ? text[end] == quote : text[end] == '"' || text[end] == '\'')
          quote = quote ? 0 : text[end];
      if (end >= text.size() || text[end - 1] != '/')
        open.emplace_back(name, at);
      at = end + 1;
    }
  }
  if (open.empty())
    return {{}, 0};
  return {std::string(open.back().first), open.back().second};
}

} // namespace

TParsedMap ParseForCheck(MapBuffer read) {
  MapBuffer map = InUtf8(std::move(read));
  const Parse parse = ParseIn(map, false);
  if (parse.Fault.empty())
    return {UniverseTree(std::move(map), parse.Document), {}};
  const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parse.FaultAt, 0));
  TXmlFault fault{PlaceAt(map, parse.FaultAt), parse.Fault, {}, {}, false};
  // UTF-16 written without its byte-order mark: every other byte of its first letters is NUL.
  const std::string_view start(map.Text(), std::min<std::size_t>(map.TextSize(), 64));
  std::size_t nulsAtEven = 0, nulsAtOdd = 0;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (start[i] == '\0')
      ++(i % 2 ? nulsAtOdd : nulsAtEven);
  fault.Utf16WithoutMark = start.size() >= 8 && std::max(nulsAtEven, nulsAtOdd) * 4 >= start.size();
  if (parse.Status == pugi::status_end_element_mismatch) {
    const std::string_view text(map.Text(), std::min(offset, map.TextSize()));
    const bool atClosingTag = text.size() >= 2 && text.substr(text.size() - 2) == "</";
    const auto [name, at] = OpenElement(atClosingTag ? text.substr(0, text.size() - 2) : text);
    if (!name.empty()) {
      fault.OpenElement = name;
      fault.OpenPlace = map.PlaceOf(at);
    }
  }
  if (!parse.Document)
    return {std::nullopt, fault};
  return {UniverseTree(std::move(map), parse.Document), fault};
}

// "line 3, column 14", so that a fault can be found in a large map.
RunError XmlFaultError(std::string_view mapName, const TXmlFault &fault) {
  return RunError("EXmlError",
                  Ansi("Bad XML in \"") + PathText(mapName) +
                      Ansi("\" at line " + std::to_string(fault.Place.Line) + ", column " +
                           std::to_string(fault.Place.Column) + ": " + fault.What));
}

UniverseTree ParseUniverse(std::string_view mapName, MapBuffer read) {
  MapBuffer map = InUtf8(std::move(read));
  const Parse parse = ParseIn(map, true);
  if (!parse.Fault.empty())
    throw XmlFaultError(mapName, {PlaceAt(map, parse.FaultAt), parse.Fault, {}, {}});
  return UniverseTree(std::move(map), parse.Document);
}

UniverseTree::~UniverseTree() {
  if (document_)
    DestroyDocument(map_, document_);
}

} // namespace ks
