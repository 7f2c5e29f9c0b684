// SVG as text: character data escaped, whole numbers, elements with a class and a hover text,
// and the room a line of sans-serif letters takes. It knows nothing of what is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ks::svg {

// Letters keep their widths at every scale, unrounded to pixels.
inline constexpr std::string_view Font =
    " font-family=\"sans-serif\" text-rendering=\"geometricPrecision\"";

// Text as XML character data: markup characters escaped, and every byte that is no valid
// UTF-8 or no XML character (control characters included) shown as U+FFFD.
std::string XmlText(std::string_view text);

std::string Number(std::int64_t value);

// Attributes, each with its leading blank: name="value".
std::string Attribute(std::string_view name, std::int64_t value);
std::string Attribute(std::string_view name, std::string_view value);
std::string RectAt(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
std::string CircleAt(std::int64_t x, std::int64_t y, std::int64_t radius);
std::string LineAt(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
std::string PointsAt(const std::vector<std::pair<std::int64_t, std::int64_t>> &points);

// An element with its class and attributes; a hover text makes it a container of its <title>,
// whose lines stay lines.
std::string Element(std::string_view name, std::string_view kind, std::string_view attributes,
                    std::string_view hover = "");
std::string Text(std::string_view kind, std::int64_t x, std::int64_t y, std::string_view text,
                 std::string_view attributes = "");
// A group of elements that share attributes; with a kind, of that class, and with a hover text,
// one for the whole group.
std::string Group(std::string_view attributes, std::string_view children,
                  std::string_view kind = "", std::string_view hover = "");
// The same group appended to out, its children not copied but once.
void AppendGroup(std::string &out, std::string_view attributes, std::string_view children,
                 std::string_view kind = "", std::string_view hover = "");

// How wide a line of text is at a font size: generous, so that the room never falls short of
// what common sans-serif fonts draw (DejaVu Sans, the widest of them, Liberation Sans, Arial).
std::int64_t TextWidth(std::string_view text, std::int64_t size);

} // namespace ks::svg
