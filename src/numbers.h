// The number rules of the settings and the map: conversions that never look at the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks {

int HexDigit(char c); // -1 for no hexadecimal digit

// Integer conversion: decimal or $/x/0x hexadecimal. When it fails, Value holds the
// number built from the digits read before the stop, without the sign.
struct IntConversion {
  bool Ok = false;
  std::int32_t Value = 0;
};
IntConversion ConvertInt(std::string_view text);
std::optional<double> ConvertFloat(std::string_view text);
// count integers separated by commas, each as ConvertInt reads it.
bool ParseIntList(std::string_view text, int count, std::int32_t *values);

} // namespace ks
