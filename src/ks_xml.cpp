#include "ks_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <limits>
#include <string>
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

// The first attribute of that name, letter case ignored; empty when there is none.
std::string_view Attribute(const pugi::xml_node &item, std::string_view name) {
  for (const pugi::xml_attribute &a : item.attributes())
    if (SameIgnoringCase(a.name(), name))
      return a.value();
  return {};
}

std::size_t AttributeCount(const pugi::xml_node &item) {
  const auto attributes = item.attributes();
  return static_cast<std::size_t>(std::distance(attributes.begin(), attributes.end()));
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

class Walker {
public:
  Walker(const TSelection &sel, TSectors &sectors) : sel_(sel), sectors_(sectors) {}

  void WalkItem(const pugi::xml_node &item) {
    ++depth_;
    if (depth_ == 1)
      CheckRoot(item);
    else if (depth_ == 2)
      TakeSector(item);
    else if (depth_ == 3)
      TakeGate(item);
    // Nothing below a gate's depth changes anything, so the walk stops there.
    if (depth_ < 3)
      for (const pugi::xml_node &child : item.children())
        if (child.type() == pugi::node_element)
          WalkItem(child);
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
    if (AttributeCount(item) < MinAttributes || Attribute(item, "t") != "1")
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
    if (AttributeCount(item) < MinAttributes || Attribute(item, "t") != "18")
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
  int depth_ = 0;
  std::int32_t curCol_ = 0;
  std::int32_t curRow_ = 0;
};

// The in-place parse writes a 0 over the character that ends a name, which may be a line
// break; those breaks are noted beforehand so that a fault's line and column stay exact.
std::vector<std::size_t> BreaksAfterNames(std::string_view text) {
  std::vector<std::size_t> breaks;
  for (std::size_t at = text.find('\n', 1); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    const char before = text[at - 1];
    if (before != '>' && before != '"' && before != '\'' && static_cast<unsigned char>(before) > 32)
      breaks.push_back(at);
  }
  return breaks;
}

// "line 3, column 14" for a byte offset, so that a fault can be found in a large map.
std::string Place(std::string_view text, const std::vector<std::size_t> &breaks,
                  std::ptrdiff_t offset) {
  const std::size_t end =
      std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
  std::size_t lines = 0;
  std::size_t lineStart = 0;
  for (std::size_t at = text.find('\n'); at < end; at = text.find('\n', at + 1)) {
    ++lines;
    lineStart = at + 1;
  }
  for (const std::size_t at : breaks) {
    if (at >= end || text[at] != '\0')
      continue;
    ++lines;
    lineStart = std::max(lineStart, at + 1);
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

} // namespace

void ReadUniverse(std::string_view mapName, std::string mapText, const TSettings &settings,
                  const TStdMapCells &stdMapCells, TSectors &sectors, Console &console) {
  mapText = AsUtf8(std::move(mapText));
  const std::vector<std::size_t> breaks = BreaksAfterNames(mapText);
  const auto xmlError = [&](std::ptrdiff_t offset, std::string_view what) {
    return RunError("EXmlError", "Bad XML in \"" + std::string(mapName) + "\" at " +
                                     Place(mapText, breaks, offset) + ": " + std::string(what));
  };
  // Attribute values with their character references are all the walk needs. The bytes are
  // taken as they are, whatever encoding the declaration names: the walk compares only ASCII.
  const std::size_t firstNul = mapText.find('\0');
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer_inplace(mapText.data(), mapText.size(),
                                   pugi::parse_minimal | pugi::parse_escapes, pugi::encoding_utf8);
  if (!parsed)
    throw xmlError(parsed.offset, parsed.description());
  // The parser takes several top-level elements; the sectors of a second one would be lost.
  for (pugi::xml_node extra = document.document_element().next_sibling(); extra;
       extra = extra.next_sibling())
    if (extra.type() == pugi::node_element)
      throw xmlError(extra.offset_debug() - 1, "More than one root element");
  // The parser ends the document at a NUL byte, which XML allows nowhere; a parse that still
  // succeeds has stopped there, after the root element, and would drop the rest unseen.
  if (firstNul != std::string::npos)
    throw xmlError(static_cast<std::ptrdiff_t>(firstNul), "NUL character after the root element");
  console.Line("Parse file. Please wait...");
  const TSelection sel{settings, stdMapCells, console};
  Walker(sel, sectors).WalkItem(document.document_element());
}

} // namespace ks
