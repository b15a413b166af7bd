// The sequence-header probe on arbitrary file contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "probe/probe.h"

namespace {
// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's input file.
std::string input_path() {
  return "/dev/shm/fuzz-probe-" + std::to_string(getpid()) + ".m1v";
}
void remove_input() { std::remove(input_path().c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = input_path();
  static const int cleanup = std::atexit(remove_input);
  (void)cleanup;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  StreamInfo info{};
  const int r = probe_stream(&info, path.c_str());
  if (r != PROBE_OK && r != PROBE_CANNOT_READ && r != PROBE_NOT_MPEG_VIDEO) __builtin_trap();
  if (r == PROBE_OK) {
    // The record holds the header's fields as coded: 12 bits of size, 14
    // with the high bits of an ISO/IEC 13818-2 sequence extension, whose
    // interlaced frames are whole pairs of fields of whole macroblocks.
    const int32_t size_limit = info.mpeg2 ? 16383 : 4095;
    if (info.horizontal_size < 0 || info.horizontal_size > size_limit) __builtin_trap();
    if (info.vertical_size < 0 || info.vertical_size > size_limit) __builtin_trap();
    if (info.mb_width != (info.horizontal_size + 15) / 16) __builtin_trap();
    const bool field_pairs = info.mpeg2 && !info.progressive_sequence;
    if (info.mb_height != (field_pairs ? 2 * ((info.vertical_size + 31) / 32)
                                       : (info.vertical_size + 15) / 16))
      __builtin_trap();
    if (info.stream_length != static_cast<std::int32_t>(size)) __builtin_trap();
  }
  return 0;
}
