/*
 * Turns text into numbers, and refuses text that is not used up to its end. The integer conversion
 * skips leading spaces and stops at the first character that does not fit; the list parser cuts
 * its text at commas and hands each item to it. The float conversion checks the form by hand first
 * and leaves only the value to the library.
 */
#include "numbers.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace ks {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

IntConversion ConvertInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ')
    ++pos;
  bool negative = false;
  // The sign comes before any hexadecimal prefix, so "-$10" gives -16.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    negative = text[pos++] == '-';

  bool hex = false;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }

  // Hexadecimal may use all 32 bits; decimal must fit the signed range with its sign.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (pos < text.size()) {
    const int digit =
        hex ? HexDigit(text[pos])
            : (std::isdigit(static_cast<unsigned char>(text[pos])) ? text[pos] - '0' : -1);
    if (digit < 0)
      break;
    // The value never exceeds 32 bits before this step, so the 64-bit product cannot wrap before
    // the limit is tested.
    const std::uint64_t next = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Stopping short of the end makes the result fail: "2147483648" leaves Value at 214748364 and
    // Ok false.
    if (next > limit)
      break;
    value = next;
    ++digits;
    ++pos;
  }

  IntConversion result;
  result.Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  result.Ok = digits > 0 && pos == text.size();
  // Negated as unsigned, because 2147483648 has no positive signed counterpart; "-$FFFFFFFF" wraps
  // to 1.
  if (result.Ok && negative)
    result.Value = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
  return result;
}

std::optional<double> ConvertFloat(std::string_view text) {
  std::size_t pos = 0;
  auto digitsFrom = [&] {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
      ++pos;
    return pos - start;
  };
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    ++pos;
  // Digits on both sides of the point count together, so "5." and ".5" pass and "." does not.
  std::size_t mantissa = digitsFrom();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissa += digitsFrom();
  }
  if (mantissa == 0)
    return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
      ++pos;
    if (digitsFrom() == 0)
      return std::nullopt;
  }
  if (pos != text.size())
    return std::nullopt;

  // from_chars takes no "+" and never looks at the locale.
  std::string_view number = text;
  if (number.front() == '+')
    number.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A well-formed number can still fail here when it is out of a double's range, as "1e999" is.
  if (error != std::errc() || end != number.data() + number.size())
    return std::nullopt;
  return value;
}

bool ParseIntList(std::string_view text, int count, std::int32_t *values) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos && i + 1 < count)
      return false;
    const std::string_view item =
        comma == std::string_view::npos ? text.substr(pos) : text.substr(pos, comma - pos);
    const IntConversion number = ConvertInt(item);
    // Items before the bad one are already stored: "7,x" with a count of 2 returns false with
    // values[0] at 7.
    if (!number.Ok)
      return false;
    values[i] = number.Value;
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
  }
  return true;
}

} // namespace ks
