// The picture of what the scene writer writes, as an SVG file: north up, one shape per object
// line, and a legend.
#pragma once

#include "scene.h"

#include <string>
#include <string_view>

namespace ks {

void WritePreview(std::string &out, const TScene &scene, std::string_view mapPath);
// Text as XML character data: markup characters escaped, and every byte that is no valid
// UTF-8 or no XML character (control characters included) shown as U+FFFD.
std::string XmlText(std::string_view text);

} // namespace ks
