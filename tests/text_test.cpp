// Text rules: cleaning a value, limits, padding and hexadecimal bytes.
#include "text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The ends of the 32-bit range try LimitTo where arithmetic could overflow: kMax minus the lower
// limit -1000000 does not fit in 32 bits, so a clamp that compared by subtraction would fail here.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The first semicolon ends the value, and quotes and spaces go wherever they stand, so "24, 20 ;
// comment" leaves "24,20". Control characters go from the two ends alone.
TEST(CleanValue, CutsCommentAndRemovesQuotesBlanksAndControlEnds) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"24, 20 ; comment", "24,20"},
      {"; only a comment", ""},
      {"a;b;c", "a"},
      {"\"my dir\\out file.bod\"", "mydir\\outfile.bod"},
      {"\"", ""},
      {"\t All\t", "All"},
      {"a\tb", "a\tb"}, // tabs inside stay
      {"\x01x\x1f", "x"},
      {"\xE9t\xE9", "\xE9t\xE9"}, // bytes above 127 are not control characters
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ks::CleanValue(c.text), c.expected);
  }
}

TEST(TextRoutines, LimitPadAndHex) {
  EXPECT_EQ(ks::LimitTo(5, 1, 24), 5);
  EXPECT_EQ(ks::LimitTo(0, 1, 24), 1);
  EXPECT_EQ(ks::LimitTo(30, 1, 24), 24);
  EXPECT_EQ(ks::LimitTo(kMin, -1000000, 1000000), -1000000);
  EXPECT_EQ(ks::LimitTo(kMax, -1000000, 1000000), 1000000);

  EXPECT_EQ(ks::PadLeft("3", 2, ' '), " 3");
  EXPECT_EQ(ks::PadLeft("7", 4, 'x'), "xxx7");
  EXPECT_EQ(ks::PadLeft("", 2, '0'), "00");
  EXPECT_EQ(ks::PadLeft("12", 2, '0'), "12");
  EXPECT_EQ(ks::PadLeft("123", 2, '0'), "123"); // never shortened

  struct Case {
    std::uint8_t value;
    const char *hex;
  } hexes[] = {{0, "00"}, {10, "0A"}, {0x4F, "4F"}, {0xA0, "A0"}, {255, "FF"}};
  // The value is cast to int for the failure message, because a std::uint8_t goes to a stream as a
  // character and 10 would print as a line break.
  for (const Case &c : hexes)
    EXPECT_EQ(ks::ByteToHex(c.value), c.hex) << int(c.value);
}

} // namespace
