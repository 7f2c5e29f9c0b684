// The program: platform set-up, then the run.
#include "interrupt.h"
#include "platform.h"
#include "run.h"

int main(int argc, char **argv) {
  ks::PreparePlatform();
  ks::WatchInterrupts();
  return ks::Run(ks::CommandLine(argc, argv));
}
