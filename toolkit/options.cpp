// Command-line conventions (see toolkit/options.h).
#include "toolkit/options.h"

#include <cstring>

// With prefix "-loop" and length 4, "-loo" and "-loopx" match but "-lo" does not.
bool option_matches(const char* arg, const char* prefix, int length) {
  return length == 0 ? std::strcmp(arg, prefix) == 0 : std::strncmp(arg, prefix, length) == 0;
}

const char* program_base_name(const char* argv0, const char* fallback) {
  if (argv0 == nullptr) return fallback;
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

const char* prescan_display(int argc, const char* const* argv) {
  // Stops one short of the end so that argv[i + 1] is an argument; a final "-dis" is ignored.
  for (int i = 1; i < argc - 1; ++i)
    if (std::strncmp(argv[i], "-dis", 4) == 0) return argv[i + 1];
  return nullptr;
}
