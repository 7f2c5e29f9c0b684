// The program: platform set-up, then the run.
#include "console.h"
#include "platform.h"
#include "run.h"

int main(int argc, char **argv) {
  ks::PreparePlatform();
  const int exitCode = ks::Run(ks::CommandLine(argc, argv));
  if (ks::HoldWindowOpen(ks::OwnConsole())) {
    ks::Console console;
    console.Line("");
    console.Line("Press Enter to close this window.");
    ks::WaitForEnter();
  }
  return exitCode;
}
