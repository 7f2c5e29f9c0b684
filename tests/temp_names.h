// Names in the system's temporary folder that no other test process takes: the suites of several
// builds (and checkouts) run at once on one machine and share that folder.
#pragma once

#include "platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace temp_names {

// The temporary folder's path for name, with this process's id in it.
inline std::filesystem::path OfThisProcess(const std::string &name) {
  return std::filesystem::temp_directory_path() /
         ("kestrin-" + std::to_string(ks::ProcessId()) + "-" + name);
}

// The same, with the running test's name in it.
inline std::filesystem::path OfThisTest(const std::string &name) {
  return OfThisProcess(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                       "-" + name);
}

} // namespace temp_names
