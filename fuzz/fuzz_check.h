#pragma once
// A property a fuzz target holds its code to, besides not crashing: when it
// breaks, the input is saved like any crash.

#include <cstdio>
#include <cstdlib>

namespace qv::fuzz {

inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", what);
  std::abort();
}

}  // namespace qv::fuzz
