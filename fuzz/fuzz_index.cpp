// The position index on an in-memory seekable file: restart, fast forward and
// fast reverse in an order chosen by the input, with a small backward chunk so
// that the backward scan refills often and splits start codes across chunks.
//
// Input: byte 0 = backward chunk size (12..75 bytes), byte 1 and 2 = eight
// two-bit commands (play a few pictures, fast forward, fast reverse, rewind),
// then the stream.
#include <cstdint>
#include <vector>

#include "tools/index_script.h"
#include "fuzz/fuzz_stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  dither_mode = DM_NONE;
  FuzzStream fs(data + 3, size - 3, STREAM_BUFFER_BYTES);
  position_index.backward_chunk_bytes = 12 + (data[0] & 63);
  if (!fs.start()) return 0;
  picture_sink.dither = nullptr;
  picture_sink.show = nullptr;

  std::vector<ScriptCommand> script;
  const unsigned ops = data[1] | (data[2] << 8);
  for (int i = 0; i < 8; ++i) {
    switch ((ops >> (2 * i)) & 3) {
      case 0: script.push_back({MODE_PLAYING, 3}); break;
      case 1: script.push_back({MODE_FAST_FORWARD, 2}); break;
      case 2: script.push_back({MODE_FAST_REVERSE, 2}); break;
      case 3: script.push_back({MODE_RESTART, 1}); break;
    }
  }
  const int r = run_index_script(fs.stream, script, 1);
  if (r != 0 && r != -1) __builtin_trap();
  return 0;
}
