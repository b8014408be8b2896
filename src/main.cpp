#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("kavrel: not yet available in this build\n", stderr);
  return 1;
}
