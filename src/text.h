// Text rules of the settings and the scene: cleaning a value, letter case, limits, padding and
// hexadecimal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ks {

char UpperAscii(char c); // a to z only
bool SameIgnoringCase(std::string_view a, std::string_view b);
std::string_view TrimControl(std::string_view text); // blanks and control characters
std::string CutText(std::string_view text);          // the first 255 characters

std::string CleanValue(std::string_view text);
std::int32_t LimitTo(std::int32_t value, std::int32_t low, std::int32_t high);
std::string PadLeft(std::string_view text, std::size_t width, char fill);
std::string ByteToHex(std::uint8_t value);

} // namespace ks
