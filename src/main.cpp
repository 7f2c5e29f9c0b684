// The program: platform set-up, then the run.
#include "platform.h"
#include "run.h"

int main(int argc, char **argv) {
  ks::PreparePlatform();
  return ks::Run(ks::CommandLine(argc, argv));
}
