// Map builders for the end-to-end cases.
#pragma once

#include <string>
#include <string_view>

namespace e2e {

// A sector element of seven attributes at the 0-based column x and row y, with more attributes
// and children.
inline std::string SectorAt(std::string_view x, std::string_view y, std::string_view extra = "",
                            std::string_view children = "") {
  return "<o t=\"1\" x=\"" + std::string(x) + "\" y=\"" + std::string(y) +
         "\" r=\"2\" size=\"1\" m=\"1\" p=\"-1\"" + std::string(extra) + ">" +
         std::string(children) + "</o>";
}

// A sector in the first row.
inline std::string Sector(std::string_view x, std::string_view extra = "",
                          std::string_view children = "") {
  return SectorAt(x, "0", extra, children);
}

// A gate element of seven attributes with the gate code s.
inline std::string Gate(std::string_view code, std::string_view children = "") {
  const std::string head =
      "<o t=\"18\" s=\"" + std::string(code) + "\" x=\"0\" y=\"0\" z=\"0\" gid=\"1\" gx=\"1\"";
  return children.empty() ? head + "/>" : head + ">" + std::string(children) + "</o>";
}

inline std::string Map(std::string_view body) {
  return "<universe xmlns=\"XUNIVERS.xsd\">" + std::string(body) + "</universe>";
}

} // namespace e2e
