#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::ReadRequest;
using ks::Request;

TEST(ReadRequest, HelpWordsAndVersionFollowThePlatformsRules) {
  struct Case {
    std::vector<std::string> args;
    Request onWindows;
    Request onPosix;
  } cases[] = {
      {{}, Request::Usage, Request::Usage},
      {{"a.xml", "b.xml"}, Request::Usage, Request::Usage},
      {{"-h"}, Request::Usage, Request::Usage},
      {{"--help"}, Request::Usage, Request::Usage},
      {{"/?"}, Request::Usage, Request::Run}, // a path on POSIX
      {{"--version"}, Request::Version, Request::Version},
      {{"--help", "--help"}, Request::Usage, Request::Usage},
      {{".\\--help"}, Request::Run, Request::Run},
      {{"./--help"}, Request::Run, Request::Run},
      {{"-H"}, Request::Run, Request::Run},
      {{"/h"}, Request::Run, Request::Run},
      {{"map.xml"}, Request::Run, Request::Run},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(ReadRequest(c.args, true), c.onWindows);
    EXPECT_EQ(ReadRequest(c.args, false), c.onPosix);
  }
}

} // namespace
