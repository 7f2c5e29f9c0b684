// bare_start: a Windows program that does nothing, so that Wine's own start shows beside the
// Windows rows of bench/run.
int main() {
  return 0;
}
