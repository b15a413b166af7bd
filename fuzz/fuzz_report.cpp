// seqpeek's report on arbitrary file contents (its output is discarded).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "report/report.h"

namespace {
std::string input_path() {
  return "/dev/shm/fuzz-report-" + std::to_string(getpid()) + ".m1v";
}
void remove_input() { std::remove(input_path().c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The handler works out the path again from the process id, so it can be registered before any
  // input has been written.
  std::atexit(remove_input);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = input_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  char program[] = "seqpeek";
  // The argument vector needs writable characters, so each run gets its own copy and the static
  // path stays as it was.
  std::string file = path;
  char* argv[] = {program, file.data(), nullptr};
  // Whatever the file holds, the report must come back with its done status; any other result
  // traps.
  if (seqpeek_report(2, argv) != SEQPEEK_DONE_STATUS) __builtin_trap();
  std::fflush(stdout);
  return 0;
}
