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

} // namespace
