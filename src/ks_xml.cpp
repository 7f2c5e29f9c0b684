#include "ks_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ks {

namespace {

bool Within(std::int32_t column, std::int32_t row, std::int32_t cols, std::int32_t rows) {
  return column >= 1 && column <= cols && row >= 1 && row <= rows;
}

// Every rule first checks the configured galaxy, which may be smaller than the table.
bool InGalaxy(const TSelection &sel, std::int32_t column, std::int32_t row) {
  if (Within(column, row, sel.Settings.GalaxyCols, sel.Settings.GalaxyRows))
    return true;
  sel.Warnings.Line("Warn: coord of sector[" + std::to_string(column) + "," + std::to_string(row) +
                    "] out of bounds Galaxy");
  return false;
}

} // namespace

bool BoxWanted(const TSelection &sel, std::int32_t column, std::int32_t row) {
  if (!InGalaxy(sel, column, row))
    return false;
  return sel.Settings.BoxMode == smAll || sel.Settings.BoxMode == smMap;
}

bool TitleWanted(const TSelection &sel, std::int32_t column, std::int32_t row) {
  if (!InGalaxy(sel, column, row))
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
  if (!InGalaxy(sel, column, row))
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

namespace {

// pugixml's names end with a 0, so they are compared without taking their length first.
bool NameIs(const char *name, std::string_view wanted) {
  for (const char c : wanted)
    if (UpperAscii(*name++) != UpperAscii(c))
      return false;
  return *name == '\0';
}

// The first attribute of that name, letter case ignored; empty when there is none.
std::string_view Attribute(const pugi::xml_node &item, std::string_view name) {
  for (pugi::xml_attribute a = item.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name))
      return a.value();
  return {};
}

// Only "at least so many" matters, so the count stops there.
bool HasAttributes(const pugi::xml_node &item, std::size_t count) {
  for (pugi::xml_attribute a = item.first_attribute(); a && count > 0; a = a.next_attribute())
    --count;
  return count == 0;
}

std::string SectorText(std::int32_t column, std::int32_t row) {
  return "(sector = " + std::to_string(column) + "," + std::to_string(row) + ")";
}

// A map coordinate is zero-based; a text that is no number counts as -1.
std::int32_t GridIndex(std::string_view text) {
  const IntConversion number = ConvertInt(text);
  const std::int32_t value = number.Ok ? number.Value : -1;
  if (value == std::numeric_limits<std::int32_t>::max())
    throw RunError("EIntOverflow", "Integer overflow");
  return value + 1;
}

struct TGateKind {
  std::string_view Digit;
  std::string_view Word;
  TBodObject TSector::*Gate; // null for the Xenon gate
  std::int32_t Mask;
};

constexpr TGateKind GateKinds[] = {
    {"0", "SS_WG_NORTH", &TSector::GateU, 1}, {"1", "SS_WG_SOUTH", &TSector::GateD, 2},
    {"2", "SS_WG_WEST", &TSector::GateL, 4},  {"3", "SS_WG_EAST", &TSector::GateR, 8},
    {"4", "SS_WG_XENON", nullptr, 0},
};

constexpr std::size_t MinAttributes = 7;

bool IsGate(const pugi::xml_node &item) {
  return Attribute(item, "t") == "18" && HasAttributes(item, MinAttributes);
}

// The gates among the children of each element below the root, in document order. Only they
// change anything at depth 3, but a large map has hundreds of thousands of other children and
// each look at one waits on memory, so the looks are shared out among threads, one element
// below the root at a time; the walk itself stays in document order on this thread.
class GateScan {
public:
  GateScan(const pugi::xml_node &root, unsigned threads) {
    std::vector<pugi::xml_node> parents;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        parents.push_back(child);
    gates_.resize(parents.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto scan = [&] {
      try {
        for (std::size_t i = next++; i < parents.size(); i = next++)
          for (pugi::xml_node child = parents[i].first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && IsGate(child))
              gates_[i].push_back(child);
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
  const std::vector<pugi::xml_node> &Of(std::size_t index) const { return gates_[index]; }

private:
  std::vector<std::vector<pugi::xml_node>> gates_;
  bool complete_ = false;
};

class Walker {
public:
  Walker(const TSelection &sel, TSectors &sectors, const GateScan *gates)
      : sel_(sel), sectors_(sectors), gates_(gates) {}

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
    const bool nameOk = std::string_view(item.name()) == "universe";
    const bool xmlnsOk = Attribute(item, "xmlns") == "XUNIVERS.xsd";
    if (!nameOk || !xmlnsOk)
      throw FatalError("bad XML file!");
  }

  void TakeSector(const pugi::xml_node &item) {
    if (Attribute(item, "t") != "1" || !HasAttributes(item, MinAttributes))
      return;
    const std::int32_t column = GridIndex(Attribute(item, "x"));
    const std::int32_t row = GridIndex(Attribute(item, "y"));
    if (!Within(column, row, MaxCols, MaxRows))
      throw FatalError("bad sector coordinates! " + SectorText(column, row));
    TSector &sector = sectors_(row, column);
    sector.Present = true;
    sector.Box.Enabled = BoxWanted(sel_, column, row);
    sector.Title.Enabled = TitleWanted(sel_, column, row);
    curCol_ = column;
    curRow_ = row;
  }

  void TakeGate(const pugi::xml_node &item) {
    if (!IsGate(item))
      return;
    std::string code(Attribute(item, "s"));
    std::transform(code.begin(), code.end(), code.begin(), UpperAscii);
    if (!Within(curCol_, curRow_, MaxCols, MaxRows))
      throw FatalError("bad sector coordinates! " + SectorText(curCol_, curRow_));
    for (const TGateKind &kind : GateKinds) {
      if (code != kind.Digit && code != kind.Word)
        continue;
      if (kind.Gate)
        (sectors_(curRow_, curCol_).*kind.Gate).Enabled =
            GateWanted(sel_, curCol_, curRow_, kind.Mask);
      return;
    }
    throw FatalError("bad gate type! " + SectorText(curCol_, curRow_));
  }

  const TSelection &sel_;
  TSectors &sectors_;
  const GateScan *gates_; // null: every child is looked at here
  std::size_t parentIndex_ = 0;
  int depth_ = 0;
  std::int32_t curCol_ = 0;
  std::int32_t curRow_ = 0;
};

// "line 3, column 14" for a byte offset, so that a fault can be found in a large map. The text
// is the map as read: the in-place parse writes over the bytes that end names and values,
// line breaks among them.
std::string Place(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t end =
      std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
  std::size_t lines = 0;
  std::size_t lineStart = 0;
  for (std::size_t at = text.find('\n'); at < end; at = text.find('\n', at + 1)) {
    ++lines;
    lineStart = at + 1;
  }
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(end - lineStart + 1);
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A map saved as UTF-16 (with its byte-order mark) is read as the same text in UTF-8. The
// parser could convert it itself, but then the place of a fault would be counted in the
// converted text; converting here keeps line and column true. Broken surrogates become U+FFFD.
std::string AsUtf8(std::string text) {
  const bool little = text.starts_with("\xFF\xFE");
  if (!little && !text.starts_with("\xFE\xFF"))
    return text;
  const auto unit = [&](std::size_t at) -> char32_t {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    return little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
  };
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < text.size()) {
      const char32_t low = unit(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    AppendUtf8(utf8, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  if (text.size() % 2 != 0)
    AppendUtf8(utf8, 0xFFFD);
  return utf8;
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

} // namespace

namespace {

// pugixml takes its allocation functions for the whole process and hands them no context, so
// they reach the buffer of the map being parsed through this one pointer, set only while
// ParseUniverse parses; any other use of pugixml keeps the heap. Blocks from a buffer are
// never freed one by one: the buffer goes whole. The functions are installed on the first
// parse, here and nowhere else.
MapBuffer *parsingInto = nullptr;

void *ParserAllocate(std::size_t size) {
  return parsingInto ? parsingInto->Allocate(size) : std::malloc(size);
}

void ParserFree(void *block) {
  if (!parsingInto || !parsingInto->Holds(block))
    std::free(block);
}

class ParsingInto {
public:
  explicit ParsingInto(MapBuffer &map) {
    static const bool installed =
        (pugi::set_memory_management_functions(ParserAllocate, ParserFree), true);
    (void)installed;
    parsingInto = &map;
  }
  ~ParsingInto() { parsingInto = nullptr; }
};

} // namespace

UniverseTree ParseUniverse(std::string_view mapName, MapBuffer read) {
  const bool utf16 = read.TextSize() >= 2 && (std::string_view(read.Text(), 2) == "\xFF\xFE" ||
                                              std::string_view(read.Text(), 2) == "\xFE\xFF");
  MapBuffer map =
      utf16 ? MapBuffer(AsUtf8(std::string(read.Text(), read.TextSize()))) : std::move(read);
  const auto xmlError = [&](std::ptrdiff_t offset, std::string_view what) {
    return RunError("EXmlError", "Bad XML in \"" + std::string(mapName) + "\" at " +
                                     Place(map.OriginalText(), offset) + ": " + std::string(what));
  };
  const std::string_view text(map.Text(), map.TextSize());
  const std::size_t firstNul = text.find('\0');
  map.PrepareRoom(TreeEstimate({map.Text(), map.TextSize()}));
  // The document itself lives in the buffer too and is never destroyed: its tree goes with
  // the buffer in one piece instead of node by node.
  pugi::xml_document *document = nullptr;
  pugi::xml_parse_result parsed;
  {
    const ParsingInto into(map);
    void *room = map.Allocate(sizeof(pugi::xml_document));
    if (!room)
      throw std::bad_alloc();
    document = new (room) pugi::xml_document;
    // Attribute values with their character references are all the walk needs. The bytes are
    // taken as they are, whatever encoding the declaration names: the walk compares only ASCII.
    parsed = document->load_buffer_inplace(
        map.Text(), map.TextSize(), pugi::parse_minimal | pugi::parse_escapes, pugi::encoding_utf8);
  }
  map.StopPreparing();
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
  return UniverseTree(std::move(map), document);
}

void WalkUniverse(const UniverseTree &tree, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console) {
  const TSelection sel{settings, stdMapCells, console};
  const pugi::xml_node root = tree.Document().document_element();
  // The looks only read memory, so more threads than for backing pages still help.
  const unsigned threads = HelperThreads(tree.TextSize(), 8);
  std::optional<GateScan> gates;
  if (threads > 1)
    gates.emplace(root, threads);
  Walker(sel, sectors, gates && gates->Complete() ? &*gates : nullptr).WalkItem(root);
}

void ReadUniverse(std::string_view mapName, MapBuffer map, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console) {
  const UniverseTree tree = ParseUniverse(mapName, std::move(map));
  console.Line("Parse file. Please wait...");
  WalkUniverse(tree, settings, stdMapCells, sectors, console);
}

} // namespace ks
