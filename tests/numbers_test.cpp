// Number rules: integers, floats and lists of integers, without the locale.
#include "numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The limits of the 32-bit result, which the tables below use as expected values.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A hexadecimal text is taken as a 32-bit pattern, so $FFFFFFFF converts to -1 and 0x80000000 to
// kMin, while a decimal text must fit the signed range. The sign stands before the prefix: -$10 is
// -16.
TEST(ConvertInt, DecimalAndHexadecimalTextsConvert) {
  struct Case {
    const char *text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},      {"123", 123},      {"00012", 12},        {"+7", 7},
      {"-42", -42},  {"  15", 15},      {"2147483647", kMax}, {"-2147483648", kMin},
      {"$1F", 31},   {"x1f", 31},       {"X10", 16},          {"0x7fffffff", kMax},
      {"0XfF", 255}, {"$FFFFFFFF", -1}, {"0x80000000", kMin}, {"-$10", -16},
      {"+x0A", 10},  {"$00000001", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const ks::IntConversion result = ks::ConvertInt(c.text);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Value, c.value);
  }
}

// Ok alone tells whether the text converted; Value still holds the digits read up to the stop. The
// sign is not applied to them, so -12x leaves 12, and a prefix with no digit after it, as in 0x,
// leaves 0.
TEST(ConvertInt, FailedConversionKeepsDigitsReadBeforeTheStopWithoutSign) {
  struct Case {
    const char *text;
    std::int32_t value;
  } cases[] = {
      {"", 0},    {"   ", 0}, {"12x", 12}, {"-12x", 12}, {"12 ", 12}, {"1.5", 1},
      {"1,2", 1}, {"1e3", 1}, {"abc", 0},  {"$", 0},     {"0x", 0},   {"$1G", 1},
      {"+", 0},   {"- 5", 0}, {"$-1", 0},  {"x 1", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const ks::IntConversion result = ks::ConvertInt(c.text);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Value, c.value);
  }
}

// The decimal limits are those of the signed type: 2147483648 is kMax + 1. A hexadecimal text
// fails once it needs a 33rd bit, as $100000000 does.
TEST(ConvertInt, ValuesOutsideThirtyTwoBitsDoNotConvert) {
  for (const char *text :
       {"2147483648", "-2147483649", "99999999999", "$100000000", "0x1FFFFFFFF"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ks::ConvertInt(text).Ok);
  }
}

// A comma, a blank after the number or an exponent without digits fails the whole text. There is
// no partial value as with ConvertInt, just an empty optional.
TEST(ConvertFloat, AcceptsSignDigitsPointAndExponentOnly) {
  struct Case {
    const char *text;
    double value;
  } good[] = {
      {"0.02", 0.02}, {"-1.5e-2", -0.015}, {"+3", 3.0},    {"10", 10.0},
      {"1E3", 1000},  {"2.5e+1", 25.0},    {"0.000", 0.0},
  };
  for (const Case &c : good) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = ks::ConvertFloat(c.text);
    // Ends the test on an empty optional, which the next line would otherwise dereference.
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, c.value);
  }
  for (const char *text :
       {"1,5", "", "abc", "1.5x", "1e", "0x10", "1 ", "--1", "1.2.3", "inf", "nan", "$10"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ks::ConvertFloat(text).has_value());
  }
}

TEST(ParseIntList, ReadsCountValuesSeparatedByCommas) {
  struct Case {
    const char *text;
    int count;
    bool ok;
    std::array<std::int32_t, 3> values;
  } cases[] = {
      {"1,2", 2, true, {1, 2}},
      {"1,2,3", 2, true, {1, 2}}, // extra values are ignored
      {"1,2,x", 2, true, {1, 2}},
      {"-3600,0,-300", 3, true, {-3600, 0, -300}},
      {"1,2,3,4", 3, true, {1, 2, 3}},
      {"$18,$14", 2, true, {24, 20}},
      {"1, 2", 2, true, {1, 2}}, // the conversion skips leading blanks
      {"12", 2, false, {}},      // too few values
      {"12,", 2, false, {}},     // empty last value
      {",5", 2, false, {}},
      {"1,,3", 3, false, {}},
      {"1,2", 3, false, {}},
      {"1.5,2", 2, false, {}},
      {"1 ,2", 2, false, {}},
      {"", 2, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " for " << c.count);
    // Room for three values, so a count in the table may not exceed 3.
    std::array<std::int32_t, 3> values{};
    ASSERT_EQ(ks::ParseIntList(c.text, c.count, values.data()), c.ok);
    // The values are compared after a success only; what a failed call leaves in the array is not
    // pinned down.
    if (c.ok) {
      for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(values[i], c.values[i]) << "value " << i;
    }
  }
}

} // namespace
