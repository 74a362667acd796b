/*
 * Turns the command line into start options and makes app_main's result the exit status; an
 * exception that escapes app_main is printed to stderr instead.
 */
#include <cstdio>
#include <cstring>
#include <exception>

#include "main/app_main.h"
#include "quorvel/settings.h"

int main(int argc, char** argv) {
  qv::app::StartOptions options;
  // The shipped application has no command line; test builds know one option.
  if constexpr (qv::settings::test_build) {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
  } else {
    (void)argc;
    (void)argv;
  }
  try {
    return qv::app::app_main(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", qv::settings::product_name.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", qv::settings::product_name.data());
  }
  // Reached only from the two handlers above, once the failure is printed.
  return 101;
}
