#include "text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace ks {

constexpr std::size_t MaxText = 255;

std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
    text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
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

std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t &code) {
  static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000}; // shorter forms are overlong
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 0 || at + length > text.size())
    return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80)
      return 0;
    code = code << 6 | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code >= Least[length] && code <= 0x10FFFF && !surrogate ? length : 0;
}

bool IsUtf8(std::string_view text) {
  char32_t code = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Sequence(text, at, code);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool HasUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

std::string Utf16ToUtf8(std::string_view marked) {
  constexpr char32_t Replacement = 0xFFFD;
  const bool bigEndian = marked.starts_with("\xFE\xFF");
  const std::string_view bytes = marked.substr(2);
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? first << 8 | second : second << 8 | first;
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? Replacement : c);
  }
  if (i < bytes.size())
    AppendUtf8(out, Replacement);
  return out;
}

std::string CleanValue(std::string_view text) {
  text = text.substr(0, text.find(';'));
  std::string cleaned;
  for (char c : text)
    if (c != '"' && c != ' ')
      cleaned += c;
  return std::string(TrimControl(cleaned));
}

IntConversion ConvertInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ')
    ++pos;
  bool negative = false;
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
    const std::uint64_t next = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (next > limit)
      break;
    value = next;
    ++digits;
    ++pos;
  }

  IntConversion result;
  result.Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  result.Ok = digits > 0 && pos == text.size();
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
    if (!number.Ok)
      return false;
    values[i] = number.Value;
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
  }
  return true;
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
  if (padded.size() < width)
    padded.insert(0, width - padded.size(), fill);
  return padded;
}

std::string ByteToHex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t dot = path.find_last_of(".\\:/");
  std::string result(path);
  if (dot != std::string_view::npos && path[dot] == '.')
    result.resize(dot);
  return result + std::string(ext);
}

std::string FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace ks
