// Text and number rules of the settings and the scene: cleaning, lists, limits, padding,
// conversions that never look at the locale, and path names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks {

char UpperAscii(char c); // a to z only
bool SameIgnoringCase(std::string_view a, std::string_view b);
std::string_view TrimControl(std::string_view text); // blanks and control characters
int HexDigit(char c);                                // -1 for no hexadecimal digit
std::string CutText(std::string_view text);          // the first 255 characters

std::string CleanValue(std::string_view text);
bool ParseIntList(std::string_view text, int count, std::int32_t *values);
std::int32_t LimitTo(std::int32_t value, std::int32_t low, std::int32_t high);
std::string PadLeft(std::string_view text, std::size_t width, char fill);
std::string ByteToHex(std::uint8_t value);

// UTF-8 and UTF-16. A sequence is well-formed without overlong forms or surrogates.
// Utf8Sequence gives the length of the one at text[at] and its code point, or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t &code);
bool IsUtf8(std::string_view text);
void AppendUtf8(std::string &out, char32_t code);
bool HasUtf16Mark(std::string_view bytes); // little- or big-endian byte-order mark
// The text after the mark as UTF-8; a lone surrogate or a stray last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view marked);

// Integer conversion: decimal or $/x/0x hexadecimal. When it fails, Value holds the
// number built from the digits read before the stop, without the sign.
struct IntConversion {
  bool Ok = false;
  std::int32_t Value = 0;
};
IntConversion ConvertInt(std::string_view text);
std::optional<double> ConvertFloat(std::string_view text);

// A path's extension is what follows its last dot after the last separator.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string FileName(std::string_view path); // without its folder

} // namespace ks
