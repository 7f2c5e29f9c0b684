#include "svg.h"

#include "utf.h"

#include <algorithm>
#include <array>

namespace ks::svg {

std::string XmlText(std::string_view text) {
  // Most texts are plain ASCII without markup: taken whole.
  const auto plain = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  };
  if (std::all_of(text.begin(), text.end(), plain))
    return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    // XML allows no control character but tab and line ends, which a label has no use for.
    const bool allowed = length != 0 && code >= 0x20 && code != 0xFFFE && code != 0xFFFF;
    if (!allowed)
      out += "\xEF\xBF\xBD";
    else if (code == '&')
      out += "&amp;";
    else if (code == '<')
      out += "&lt;";
    else if (code == '>')
      out += "&gt;";
    else if (code == '"')
      out += "&quot;";
    else if (code == '\'')
      out += "&apos;";
    else
      out.append(text.substr(i, length));
    // A malformed sequence loses only its first byte, so a good character after it survives.
    i += length != 0 ? length : 1;
  }
  return out;
}

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

namespace {

// Appended piece by piece: GCC 12 warns falsely of overlapping copies in `" " + name`.
std::string Pair(std::string_view name, std::string_view value) {
  std::string pair(1, ' ');
  pair.append(name).append("=\"").append(value).push_back('"');
  return pair;
}

} // namespace

std::string Attribute(std::string_view name, std::int64_t value) {
  return Pair(name, Number(value));
}

std::string Attribute(std::string_view name, std::string_view value) {
  return Pair(name, XmlText(value));
}

std::string RectAt(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return Attribute("x", x) + Attribute("y", y) + Attribute("width", width) +
         Attribute("height", height);
}

std::string CircleAt(std::int64_t x, std::int64_t y, std::int64_t radius) {
  return Attribute("cx", x) + Attribute("cy", y) + Attribute("r", radius);
}

std::string LineAt(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  return Attribute("x1", x1) + Attribute("y1", y1) + Attribute("x2", x2) + Attribute("y2", y2);
}

std::string PointsAt(const std::vector<std::pair<std::int64_t, std::int64_t>> &points) {
  std::string list;
  for (const auto &[x, y] : points) {
    if (!list.empty())
      list.push_back(' ');
    list.append(Number(x)).append(",").append(Number(y));
  }
  return Pair("points", list);
}

namespace {

// A hover text as the <title> of its element, its lines kept.
std::string Hover(std::string_view hover) {
  std::string title = "<title>";
  for (std::size_t start = 0; start <= hover.size();) {
    const std::size_t end = std::min(hover.find('\n', start), hover.size());
    if (start != 0)
      title += '\n';
    title += XmlText(hover.substr(start, end - start));
    start = end + 1;
  }
  return title + "</title>";
}

} // namespace

std::string Element(std::string_view name, std::string_view kind, std::string_view attributes,
                    std::string_view hover) {
  std::string e(1, '<');
  e.append(name).append(Attribute("class", kind)).append(attributes);
  if (hover.empty())
    return e + "/>\n";
  return e.append(">").append(Hover(hover)).append("</").append(name).append(">\n");
}

void AppendGroup(std::string &out, std::string_view attributes, std::string_view children,
                 std::string_view kind, std::string_view hover) {
  out.append("<g");
  if (!kind.empty())
    out.append(Attribute("class", kind));
  out.append(attributes).append(">");
  if (!hover.empty())
    out.append(Hover(hover));
  out.append("\n").append(children).append("</g>\n");
}

std::string Group(std::string_view attributes, std::string_view children, std::string_view kind,
                  std::string_view hover) {
  std::string g;
  AppendGroup(g, attributes, children, kind, hover);
  return g;
}

std::string Text(std::string_view kind, std::int64_t x, std::int64_t y, std::string_view text,
                 std::string_view attributes) {
  std::string e = "<text";
  e.append(Attribute("class", kind)).append(Attribute("x", x)).append(Attribute("y", y));
  return e.append(attributes).append(">").append(XmlText(text)).append("</text>\n");
}

namespace {

// Hundredths of the font size that each printable ASCII character takes, from the space to the
// tilde: the widest of DejaVu Sans's and Arial's, and a little more.
constexpr std::array<std::uint8_t, 95> AsciiWidths{
    36,  45, 50, 88, 68, 99, 82, 32,  43, 43, 54, 88, 36, 41,  36, 38, // space to /
    68,  68, 68, 68, 68, 68, 68, 68,  68, 68, 38, 38, 88, 88,  88, 58, // 0 to ?
    104, 75, 73, 74, 81, 68, 62, 82,  80, 34, 54, 70, 60, 91,  79, 83, // @ to O
    71,  83, 74, 68, 66, 78, 73, 103, 73, 71, 73, 43, 38, 43,  88, 60, // P to _
    54,  66, 68, 59, 68, 66, 39, 68,  68, 32, 32, 62, 32, 102, 68, 66, // ` to o
    68,  68, 44, 57, 44, 68, 64, 86,  64, 64, 57, 68, 38, 68,  88,     // p to ~
};

} // namespace

std::int64_t TextWidth(std::string_view text, std::int64_t size) {
  std::int64_t hundredths = 10;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    if (length != 0 && code >= ' ' && code <= '~')
      hundredths += AsciiWidths[code - ' '];
    else
      hundredths += 110; // another script, or U+FFFD for a byte that is no UTF-8
    i += length != 0 ? length : 1;
  }
  return hundredths * size / 100;
}

} // namespace ks::svg
