#include "threads.h"

#include "platform.h"

#include <algorithm>

namespace ks {

namespace {

// A fresh page costs the system far more than the parser spends on its bytes, and the cost
// shrinks with every processor that shares it; below this size it is not worth a thread.
constexpr std::size_t HelpFrom = std::size_t(8) << 20;

} // namespace

unsigned HelperThreads(std::size_t mapBytes, unsigned most) {
  return mapBytes < HelpFrom ? 1 : std::clamp(UsableProcessors(), 1u, most);
}

} // namespace ks
