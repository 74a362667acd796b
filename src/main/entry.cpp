#include <cstdio>

int main() {
  std::fputs("quorvel velstane: no window yet\n", stderr);
  return 0;
}
