// Stream start plus a whole headless decode, as the player plays: the first
// byte chooses the dither mode (one of the thirteen), the threads and the
// arithmetic, the rest is the stream.
#include <cstdint>

#include "decoder/arithmetic.h"
#include "decoder/slice_workers.h"
#include "fuzz/fuzz_stream.h"
#include "workers/worker_pool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);  // damaged-stream lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: the dither mode (low four bits), and with the high bit a small
  // stream buffer, so that refills fall inside headers, blocks and start codes;
  // bit 6: three threads, every picture's slices decoded side by side; bit 5:
  // the approximate reconstruction arithmetic (decoder/arithmetic.h).
  dither_mode = dither_words[(data[0] & 15) % DITHER_WORD_COUNT].mode;
  decoder_arithmetic = (data[0] & 0x20) ? ARITHMETIC_APPROXIMATE : ARITHMETIC_STANDARD;
  const int threads = (data[0] & 0x40) ? 3 : 1;
  if (worker_count() != threads) set_worker_count(threads);
  slice_splitting.split_min_pixels = 0;
  FuzzStream fs(data + 1, size - 1, (data[0] & 0x80) ? 256 : STREAM_BUFFER_BYTES);
  if (!fs.start()) return 0;
  // The tables depend on the mode alone: built again only when it changes.
  static int initialised_mode = -1;
  if (dither_mode != initialised_mode) {
    init_dither();
    initialised_mode = dither_mode;
  }
  decoder_setup.sink.dither = fuzz_sink_dither;
  decoder_setup.sink.show = nullptr;

  // Far more steps than the input could need: the player would hang.
  if (play_to_end(fs.stream, step_budget(size)) < 0) __builtin_trap();
  return 0;
}
