// Map texts for the tests of both programs: sectors and gates of exactly seven attributes, and
// the root with its namespace.
#pragma once

#include <string>
#include <string_view>

namespace maps {

// A sector element of type t at the 0-based column x and row y, with its children; `more` adds
// attributes after the seven.
inline std::string Sector(std::string_view x, std::string_view y, std::string_view children = "",
                          std::string_view t = "1", std::string_view more = "") {
  return "<o t=\"" + std::string(t) + "\" x=\"" + std::string(x) + "\" y=\"" + std::string(y) +
         "\" r=\"2\" size=\"1\" m=\"1\" p=\"-1\"" + std::string(more) + ">" +
         std::string(children) + "</o>";
}

// A gate element of type t with the gate code s, self-closing without children.
inline std::string Gate(std::string_view s, std::string_view t = "18",
                        std::string_view children = "") {
  const std::string head = "<o t=\"" + std::string(t) + "\" s=\"" + std::string(s) +
                           "\" x=\"0\" y=\"0\" z=\"0\" gid=\"1\" gx=\"1\"";
  return children.empty() ? head + "/>" : head + ">" + std::string(children) + "</o>";
}

inline std::string Map(std::string_view body) {
  return "<universe xmlns=\"XUNIVERS.xsd\">" + std::string(body) + "</universe>";
}

} // namespace maps
