#pragma once
// What fuzz/run counts after a run: replaying a corpus with QV_FUZZ_TALLY
// naming a file, each input adds to it one line "(input)" and one line for
// each message it met, each message once. Nothing is written otherwise.

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace qv::fuzz {

inline void tally(const std::set<std::string>& messages) {
  static const char* const file = std::getenv("QV_FUZZ_TALLY");
  if (!file) return;
  std::FILE* out = std::fopen(file, "a");
  if (!out) return;
  std::fputs("(input)\n", out);
  for (std::string message : messages) {
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    std::fprintf(out, "%s\n", message.c_str());
  }
  std::fclose(out);
}

// The message of a check's outcome, or "(accepted)".
template <class Outcome>
void tally_outcome(const Outcome& outcome) {
  tally({outcome ? std::string("(accepted)") : outcome.error()});
}

}  // namespace qv::fuzz
