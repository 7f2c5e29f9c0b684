// Parsing the map: faults with their line and column, and the memory of the tree.
#include "map_file.h"
#include "temp_names.h"
#include "universe_maps.h"
#include "utf16_bytes.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <utility>

namespace {

using namespace maps;

TEST(ReadUniverse, MalformedMapIsAnXmlErrorWithLineAndColumn) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1, column 1: No document element found"},
      {"\x01\x02\x03", "line 1, column 3: No document element found"},
      {"<universe xmlns=\"XUNIVERS.xsd\">\n<a>\n</b>\n</universe>",
       "line 3, column 3: Start-end tags mismatch"},
      // line ends that close a name or an attribute value still count
      {"<universe\nxmlns=\"XUNIVERS.xsd\">\n<a\nb=\"1\"\n>\n</b>\n</universe>",
       "line 6, column 3: Start-end tags mismatch"},
      // a character reference shortens its value in place, a line end in it still counts once
      {"<universe xmlns=\"XUNIVERS.xsd\">\n<a b=\"&amp;\n\">\n</b>\n</universe>",
       "line 4, column 3: Start-end tags mismatch"},
  };
  for (const auto &[xml, place] : cases) {
    SCOPED_TRACE(xml);
    Reader reader;
    EXPECT_EQ(reader.End(xml), "EXmlError: Bad XML in \"map.xml\" at " + place);
    EXPECT_EQ(reader.out.str(), "");
  }
}

// A run keeps only the line ends that pugixml, parsing in place, may write over; the place of a
// fault is the same as with every line end kept. Each text is cut short at every byte of its
// tricky part, which straddles a block of the index: line ends after names (which the parser
// ends with a NUL), character references that move a value's line ends or make one, text
// between elements, and the text's last byte (which the parser also ends with a NUL).
TEST(ReadUniverse, PlaceOfAFaultIsTheSameWithOnlyOverwritableLineEndsKept) {
  const std::string tricky[] = {
      "<a\nb\n=\"1\"\n/>\n<c\n>\n</c\n>\n",
      "<a b=\"&amp;\n\nx&#10;y\n&#xA;\"/>\n<c d='&lt;\n'/>\n",
      "<t>text\nmore&amp;\n&#10;end\n</t>\n<u>\nplain\n</u>\n",
      "<e/>\n\n\n<f g=\"1\"\n/>\n",
  };
  constexpr std::size_t Block = ks::LineIndex::BlockSize;
  for (const std::string &part : tricky) {
    SCOPED_TRACE(part);
    std::string xml = "<universe>\n";
    while (xml.size() + part.size() / 2 < Block)
      xml += "<o t=\"1\"/>\n";
    const std::size_t from = xml.size();
    xml += part + part + "<o t=\"2\"/>\n</universe>\n";
    for (std::size_t end = from; end <= xml.size(); ++end) {
      const std::string cut = xml.substr(0, end);
      const auto place = [&](ks::KeptLines kept) {
        return ks::fuzz::EndOf(
            [&] { ks::ParseUniverse("map.xml", ks::MapBuffer(cut, ks::ParserTreeRoom, kept)); });
      };
      ASSERT_EQ(place(ks::KeptLines::Overwritable), place(ks::KeptLines::Every))
          << "cut at " << end;
    }
  }
}

// The same in a map file read in slices on threads: a value with a character reference runs
// over each place where a slice may begin, so that the parser moves the line ends of the slice
// after it, which its reader could not know.
TEST(ReadUniverse, PlaceOfAFaultInAFileMapIsTheSameWithOnlyOverwritableLineEndsKept) {
  constexpr std::size_t Page = std::size_t(2) << 20;
  const std::string line = "<o t=\"1\"/>" + std::string(53, ' ') + "\n"; // 64 bytes
  std::string body;
  while (body.size() < 5 * Page)
    body += line;
  std::string value = "<p q=\"&amp;";
  while (value.size() < 400)
    value += " \n"; // a blank opens each slice, as a line end there would be kept
  value += "\n\n\"/>";
  for (std::size_t edge = Page; edge < body.size(); edge += Page)
    body.replace(edge - 200, value.size(), value);
  const std::string path = testing::TempDir() + "kestrin-overwritable-map.xml";
  for (const std::size_t fault :
       {Page / 2, Page + 256, 2 * Page + 256, 3 * Page + 256, 4 * Page + 256, 4 * Page + 1000}) {
    SCOPED_TRACE(fault);
    std::string xml = "<universe>\n" + body + "</universe>\n";
    xml.replace(fault, 4, "</x>");
    std::ofstream(path, std::ios::binary) << xml;
    const auto place = [&](ks::KeptLines kept) {
      return ks::fuzz::EndOf(
          [&] { ks::ParseUniverse("map.xml", ks::ReadMapFile(path, ks::ParserTreeRoom, kept)); });
    };
    EXPECT_NE(place(ks::KeptLines::Every), "");
    EXPECT_EQ(place(ks::KeptLines::Overwritable), place(ks::KeptLines::Every));
  }
  std::remove(path.c_str());
}

// A map read from a file is read again for the place of its fault, in pieces: line breaks on
// both sides of a piece's end, and a line longer than a piece.
TEST(ReadUniverse, PlaceOfAFaultInAFileMapIsCountedAcrossPieces) {
  const std::string line = "<a/>" + std::string(59, ' ') + "\n"; // 1024 of them fill a piece
  std::string lines;
  for (int i = 0; i < 1023; ++i)
    lines += line;
  const std::pair<std::string, std::string> cases[] = {
      {"<universe>" + std::string(53, ' ') + "\n" + lines + "\n" + lines + lines + "<b>\n</c>",
       "line 3073, column 3: Start-end tags mismatch"},
      {"<universe a=\"" + std::string(150000, '\n') + std::string(100000, 'x') + "\"><b></c>",
       "line 150001, column 100008: Start-end tags mismatch"},
  };
  const std::string path = temp_names::OfThisTest("map.xml").string();
  for (const auto &[xml, place] : cases) {
    SCOPED_TRACE(place);
    Reader reader;
    EXPECT_EQ(reader.End(xml), "EXmlError: Bad XML in \"map.xml\" at " + place);
    std::ofstream(path, std::ios::binary) << xml;
    EXPECT_EQ(ks::fuzz::EndOf(
                  [&] { ks::ParseUniverse("map.xml", ks::ReadMapFile(path, ks::ParserTreeRoom)); }),
              "EXmlError: Bad XML in \"map.xml\" at " + place);
  }
  std::remove(path.c_str());
}

// A map cut short, with NUL bytes, in other encodings or of blanks only, read from its file as
// a run reads it: the fault's line and column.
TEST(ReadUniverse, BrokenMapFileIsReportedAtTheLineAndColumnOfTheFault) {
  const std::string head = "<universe xmlns=\"XUNIVERS.xsd\">\n" + Sector("0", "0") + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {head + "<o t=\"1\" x", "line 3, column 10: Error parsing start element tag"},
      {head + "<o t=\"1\" x=\"1", "line 3, column 13: Error parsing element attribute"},
      {head + "<o", "line 3, column 2: Could not determine tag type"},
      {head + "<", "line 3, column 1: Start-end tags mismatch"},
      {head + "</univ", "line 3, column 3: Start-end tags mismatch"},
      {head + std::string("\0", 1) + Sector("1", "0") + "</universe>",
       "line 3, column 1: Start-end tags mismatch"},
      {"<universe xmlns=\"XUNIVERS.xsd\">\n" +
           Sector("0", "0", "", "1", std::string(" n=\"a\0b\"", 8)) + "\n</universe>",
       "line 2, column 53: Error parsing element attribute"},
      {Map(Sector("0", "0")) + std::string(16, '\0'),
       "line 1, column 96: NUL character after the root element"},
      // The parser would end the document at the NUL and never see the second root.
      {Map(Sector("0", "0")) + std::string("\0", 1) + Map(Sector("1", "0")),
       "line 1, column 96: NUL character after the root element"},
      {utf16::FromUtf8(head + "</univ"), "line 3, column 3: Start-end tags mismatch"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<universe xmlns=\"XUNIVERS.xsd\" n=\"" +
           std::string(40, '\xE9') + "\">\n<o\n</universe>",
       "line 4, column 1: Error parsing start element tag"},
      {" \r\n\t\n ", "line 3, column 1: No document element found"},
      {"\xEF\xBB\xBF", "line 1, column 3: No document element found"},
      {"\xFF\xFE", "line 1, column 1: No document element found"},
  };
  const std::string path = temp_names::OfThisTest("map.xml").string();
  for (const auto &[xml, place] : cases) {
    SCOPED_TRACE(place);
    std::ofstream(path, std::ios::binary) << xml;
    EXPECT_EQ(ks::fuzz::EndOf(
                  [&] { ks::ParseUniverse("map.xml", ks::ReadMapFile(path, ks::ParserTreeRoom)); }),
              "EXmlError: Bad XML in \"map.xml\" at " + place);
  }
  std::remove(path.c_str());
}

// A tree larger than its room goes on in the heap: a good map parses, and a malformed one is
// reported with the place of its fault, not as out of memory.
TEST(ReadUniverse, MapWhoseTreeOutgrowsItsRoomParsesOnInTheHeap) {
  std::string dense;
  while (dense.size() < 1000000)
    dense += "<a/>x";
  constexpr std::size_t smallRoom[] = {1};
  const ks::UniverseTree tree = ks::ParseUniverse("map.xml", ks::MapBuffer(Map(dense), smallRoom));
  std::size_t elements = 0;
  for (const pugi::xml_node a : tree.Document().document_element().children("a"))
    elements += a.type() == pugi::node_element;
  EXPECT_EQ(elements, dense.size() / 5);

  std::string open;
  while (open.size() < 1000000)
    open += "<a>x";
  EXPECT_EQ(
      ks::fuzz::EndOf([&] { ks::ParseUniverse("map.xml", ks::MapBuffer(Map(open), smallRoom)); }),
      "EXmlError: Bad XML in \"map.xml\" at line 1, column " + std::to_string(open.size() + 34) +
          ": Start-end tags mismatch");
}

// A broken unit is one U+FFFD (three bytes in UTF-8) in its place; the faults after it are found
// where they are in the same text written in UTF-8.
TEST(ReadUniverse, BrokenUtf16BecomesOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string head = "<universe xmlns=\"XUNIVERS.xsd\">\n<a>";
  struct Utf16Case {
    std::u16string units;
    std::string strayByte; // after the last unit
    std::string utf8;      // the same text in UTF-8
    std::string place;
  };
  const Utf16Case cases[] = {
      // a lone low surrogate, then a line end that must not be taken with it
      {u"<universe xmlns=\"XUNIVERS.xsd\">\n<a>\xDC00\n</b>\n</universe>", "",
       head + fffd + "\n</b>\n</universe>", "line 3, column 3: Start-end tags mismatch"},
      {u"<universe xmlns=\"XUNIVERS.xsd\">\n<a>\xDC00</b>\n</universe>", "",
       head + fffd + "</b>\n</universe>", "line 2, column 9: Start-end tags mismatch"},
      // a lone high surrogate before a line end
      {u"<universe xmlns=\"XUNIVERS.xsd\">\n<a>\xD800\n</b>\n</universe>", "",
       head + fffd + "\n</b>\n</universe>", "line 3, column 3: Start-end tags mismatch"},
      // a stray last byte, before the end that finds the root unclosed
      {u"<universe xmlns=\"XUNIVERS.xsd\">\n<a>x", "\x41", head + "x" + fffd,
       "line 2, column 7: Start-end tags mismatch"},
  };
  for (const Utf16Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::string expected = "EXmlError: Bad XML in \"map.xml\" at " + c.place;
    EXPECT_EQ(Reader().End(c.utf8), expected);
    for (const bool little : {true, false}) {
      SCOPED_TRACE(little ? "little-endian" : "big-endian");
      EXPECT_EQ(Reader().End(utf16::Bytes(c.units, little) + c.strayByte), expected);
    }
  }
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "LE" : "BE");
    const ks::UniverseTree lone = ks::ParseUniverse(
        "map.xml",
        ks::MapBuffer(utf16::Bytes(u"<universe a=\"x\xDC00y\"/>", little), ks::ParserTreeRoom));
    EXPECT_EQ(ks::Attribute(lone.Document().document_element(), "a"), "x" + fffd + "y");
    const std::string strayText = "<universe a=\"x\"/>";
    const ks::UniverseTree stray = ks::ParseUniverse(
        "map.xml",
        ks::MapBuffer(utf16::Bytes(u"<universe a=\"x\"/>", little) + "\x41", ks::ParserTreeRoom));
    EXPECT_EQ(stray.TextSize(), strayText.size() + fffd.size());
  }
}

// The walk sees the first root only, so the sectors of a second one would be lost silently.
// The place is that of the second root's '<'.
TEST(ReadUniverse, SecondRootElementIsAnXmlError) {
  const struct Case {
    std::string map;
    const char *place;
  } cases[] = {
      {"<universe xmlns=\"XUNIVERS.xsd\"/>\n" + Map(Sector("2", "3")), "line 2, column 1"},
      {"<universe xmlns=\"XUNIVERS.xsd\"/> <!-- x --> <b/>", "line 1, column 45"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.map);
    Reader reader;
    EXPECT_EQ(reader.End(c.map), std::string("EXmlError: Bad XML in \"map.xml\" at ") + c.place +
                                     ": More than one root element");
    EXPECT_EQ(Marks(reader.sectors), "");
  }
}

// The densest markup builds a tree about 26 times the size of its text (an empty element and
// one character, a Latin-1 map converted first); the buffer holds it.
TEST(ReadUniverse, DensestMarkupFitsTheMapBuffer) {
  std::string utf8, latin1;
  for (int i = 0; i < 100000; ++i) {
    utf8 += "<a/>x";
    latin1 += "<a/>\xE9";
  }
  for (const std::string &xml : {Map(Sector("0", "0", Gate("0", "18", utf8))),
                                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                     Map(Sector("0", "0", Gate("0", "18", latin1)))}) {
    Reader reader;
    EXPECT_NO_THROW(reader.Read(xml));
    EXPECT_EQ(Marks(reader.sectors), "1,1:PBTU");
  }
}

// The parser's allocation functions serve the whole process: every map's memory goes back
// whole when it is read, and pugixml used anywhere else keeps the heap.
TEST(ReadUniverse, ManyMapsInOneProcessGiveTheirMemoryBack) {
  const auto kilobytes = [](const char *key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(key, 0) == 0)
        return std::stol(line.substr(std::strlen(key)));
    return 0L;
  };
  std::string body;
  while (body.size() < 100000)
    body += Sector("3", "4", Gate("0") + "<o t=\"17\" s=\"1\"/>");
  const std::string xml = Map(body);
  const long sizeBefore = kilobytes("VmSize:");
  const long residentBefore = kilobytes("VmRSS:");
  for (int i = 0; i < 200; ++i) {
    Reader reader;
    reader.Read(xml);
    ASSERT_EQ(Marks(reader.sectors), "5,4:PBTU");
  }
  // Each map reserves megabytes of address space and touches hundreds of kilobytes.
  EXPECT_LT(kilobytes("VmSize:") - sizeBefore, 64 * 1024);
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer holds freed memory back in quarantine
  EXPECT_LT(kilobytes("VmRSS:") - residentBefore, 32 * 1024);
#else
  (void)residentBefore;
#endif
  pugi::xml_document other;
  EXPECT_TRUE(other.load_string("<a b=\"1\"><c/></a>"));
  EXPECT_STREQ(other.child("a").attribute("b").value(), "1");
}

} // namespace
