// The SVG helpers: escaped text, elements with their hover texts, and the room of letters.
#include "svg.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(XmlText, EscapesMarkupAndReplacesWhatIsNoXmlCharacter) {
  const std::string bad = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"universe.xml", "universe.xml"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"\xC3\xA9\xD0\xBA\xE2\x82\xAC\xF0\x9F\x9A\x80",
       "\xC3\xA9\xD0\xBA\xE2\x82\xAC\xF0\x9F\x9A\x80"},
      {"a\x01"
       "b\tc\nd\x7F",
       "a" + bad + "b" + bad + "c" + bad + "d\x7F"},
      {"\xFF"
       "a",
       bad + "a"},
      {"\x80"
       "a",
       bad + "a"},
      {"\xE2\x82"
       "a",
       bad + bad + "a"},                           // cut short: the good character after it stays
      {"\xC0\xAF", bad + bad},                     // overlong "/"
      {"\xED\xA0\x80", bad + bad + bad},           // a surrogate
      {"\xEF\xBF\xBE", bad},                       // U+FFFE
      {"\xF4\x90\x80\x80", bad + bad + bad + bad}, // beyond U+10FFFF
      {"\xF0\x9F", bad + bad},
  };
  for (const auto &[text, escaped] : cases)
    EXPECT_EQ(ks::svg::XmlText(text), escaped) << text;
}

// A hover text is the element's <title>, each of its lines kept and escaped; without one the
// element closes itself. Attribute values are escaped as character data.
TEST(SvgElement, CarriesItsClassAttributesAndHoverText) {
  using ks::svg::Attribute;
  const struct Case {
    std::string made, expected;
  } cases[] = {
      {ks::svg::Element("circle", "gate", ks::svg::CircleAt(1, -2, 3)),
       "<circle class=\"gate\" cx=\"1\" cy=\"-2\" r=\"3\"/>\n"},
      {ks::svg::Element("rect", "sector map", ks::svg::RectAt(0, 1, 2, 3), "a <b>\nc & d"),
       "<rect class=\"sector map\" x=\"0\" y=\"1\" width=\"2\" height=\"3\"><title>a "
       "&lt;b&gt;\nc &amp; d</title></rect>\n"},
      {ks::svg::Element("line", "link", ks::svg::LineAt(1, 2, 3, 4) + Attribute("opacity", "0.5")),
       "<line class=\"link\" x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" opacity=\"0.5\"/>\n"},
      {ks::svg::Element("polyline", "link", ks::svg::PointsAt({{1, 2}, {-3, 4}, {5, 6}})),
       "<polyline class=\"link\" points=\"1,2 -3,4 5,6\"/>\n"},
      {ks::svg::Text("title", 5, -6, "2,3", Attribute("fill", "a\"b")),
       "<text class=\"title\" x=\"5\" y=\"-6\" fill=\"a&quot;b\">2,3</text>\n"},
      {ks::svg::Group(Attribute("stroke", "#fff"), "<x/>\n", "arrow", "one\ntwo"),
       "<g class=\"arrow\" stroke=\"#fff\"><title>one\ntwo</title>\n<x/>\n</g>\n"},
      {ks::svg::Group("", "<x/>\n"), "<g>\n<x/>\n</g>\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.made, c.expected);
}

// The room of ten of each letter at a size of 100 is at least what the widest of the common
// sans-serif fonts draws (DejaVu Sans, which Chromium takes on Linux, and Arial, on Windows),
// and at most five hundredths more a letter: wide letters get the room of wide ones.
TEST(TextWidth, GivesEachLetterAtLeastTheRoomThatCommonFontsDraw) {
  const struct Case {
    const char *letter;
    double widest; // hundredths of the size
  } cases[] = {
      {"m", 97.4}, {"w", 81.8}, {"W", 98.9}, {"M", 86.3}, {"@", 101.5}, {"%", 95.0},
      {"&", 78.0}, {"O", 78.7}, {"J", 50.0}, {"_", 55.6}, {"0", 63.6},  {"n", 63.4},
      {"i", 27.8}, {"l", 27.8}, {",", 31.8}, {" ", 31.8}, {"f", 35.2},  {"r", 41.1},
  };
  for (const Case &c : cases) {
    std::string ten;
    for (int i = 0; i < 10; ++i)
      ten += c.letter;
    const double room = double(ks::svg::TextWidth(ten, 100));
    EXPECT_GE(room, 10 * c.widest) << '"' << c.letter << '"';
    EXPECT_LE(room, 10 * (c.widest + 5) + 10) << '"' << c.letter << '"';
  }
  // Another script, and a byte that is no UTF-8 and is shown as U+FFFD: the room of the widest.
  EXPECT_GE(ks::svg::TextWidth("\xE4\xB8\xAD", 100), 100);
  EXPECT_GE(ks::svg::TextWidth("\xFF", 100), 103);
}

} // namespace
