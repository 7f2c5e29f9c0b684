#include "console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Console, EachLineEndsWithTheLineEnd) {
  std::ostringstream out;
  ks::Console console(out);
  console.Line("first");
  console.Line("");
  console.Line("last");
#ifdef _WIN32
  EXPECT_EQ(out.str(), "first\r\n\r\nlast\r\n");
#else
  EXPECT_EQ(out.str(), "first\n\nlast\n");
#endif
}

} // namespace
