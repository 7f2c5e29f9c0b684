/*
 * Small text helpers that work byte by byte, without a locale, so the settings reader and its
 * check clean and compare values alike.
 */
#include "text.h"

#include <algorithm>

namespace ks {

constexpr std::size_t MaxText = 255;

std::string_view TrimControl(std::string_view text) {
  // Without the cast, a signed char would make bytes above 127 negative, and UTF-8 letters would
  // be trimmed as blanks.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
    text.remove_suffix(1);
  return text;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

std::string CutText(std::string_view text) {
  return std::string(text.substr(0, MaxText));
}

std::string CleanValue(std::string_view text) {
  // With no ';' the find gives npos and the whole text stays.
  text = text.substr(0, text.find(';'));
  std::string cleaned;
  for (char c : text)
    if (c != '"' && c != ' ')
      cleaned += c;
  // Trimming comes last, as a tab inside the quotes reaches the end only once they are gone.
  return std::string(TrimControl(cleaned));
}

std::int32_t LimitTo(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low)
    return low;
  if (value > high)
    return high;
  return value;
}

std::string PadLeft(std::string_view text, std::size_t width, char fill) {
  std::string padded(text);
  // Longer text is returned whole.
  if (padded.size() < width)
    padded.insert(0, width - padded.size(), fill);
  return padded;
}

std::string ByteToHex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

} // namespace ks
