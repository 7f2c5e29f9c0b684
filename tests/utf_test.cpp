// The UTF-8 and UTF-16 rules: where a sequence ends, which code points are characters.
#include "utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each length's first and last code point, the overlong forms and the surrogates beside them.
TEST(Utf8Sequence, BoundariesOfEachLengthAndTheSurrogates) {
  const struct {
    std::string_view bytes;
    std::size_t length; // 0: no character
    char32_t code;
  } cases[] = {
      {"\x7F", 1, 0x7F},
      {"\xC1\xBF", 0, 0},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xE0\xA0", 0, 0},
      {"\x80", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    char32_t code = 0;
    EXPECT_EQ(ks::Utf8Sequence(c.bytes, 0, code), c.length);
    EXPECT_EQ(ks::IsUtf8(c.bytes), c.length != 0);
    if (c.length == 0)
      continue;
    EXPECT_EQ(code, c.code);
    std::string written;
    ks::AppendUtf8(written, c.code);
    EXPECT_EQ(written, c.bytes);
  }
}

TEST(Utf16ToUtf8, PairsJoinAndLoneSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::string_view marked;
    std::string_view utf8;
  } cases[] = {
      {std::string_view("\xFF\xFE\x41\x00", 4), "A"},
      {std::string_view("\xFE\xFF\x00\x41", 4), "A"},
      {std::string_view("\xFF\xFE\x00\x08", 4), "\xE0\xA0\x80"},
      {std::string_view("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      // A high surrogate before U+E000, just past the surrogates: the one is lost, the other not.
      {std::string_view("\xFF\xFE\x00\xD8\x00\xE0", 6), "\xEF\xBF\xBD\xEE\x80\x80"},
      {std::string_view("\xFF\xFE\xFF\xDB\xFF\xD7", 6), "\xEF\xBF\xBD\xED\x9F\xBF"},
      {std::string_view("\xFF\xFE\x00\xDC\x41\x00", 6), "\xEF\xBF\xBD"
                                                        "A"},
      {std::string_view("\xFF\xFE\x41\x00\x42", 5), "A\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.marked));
    EXPECT_EQ(ks::Utf16ToUtf8(c.marked), c.utf8);
  }
}

} // namespace
