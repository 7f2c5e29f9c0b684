// The findings of a check as the console shows them, one line each.
#pragma once

#include "findings.h"

#include <string>

namespace checks {

inline std::string Lines(const ks::TFindings &findings) {
  std::string text;
  for (const ks::TFinding &finding : findings)
    text += ks::FindingLine(finding).Bytes + "\n";
  return text;
}

} // namespace checks
