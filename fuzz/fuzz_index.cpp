// The position index on an in-memory seekable file: restart, fast forward and
// fast reverse in an order chosen by the input, with a small backward chunk so
// that the backward scan refills often and splits start codes across chunks.
//
// Input: byte 0 = backward chunk size (12..75 bytes, bits 0-5) and, in bit 6,
// whether the stream is first put into an MPEG-1 system stream (packets of
// sizes drawn from byte 1, packs and audio packets between them) and read
// through the demultiplexer, so that every seek and backward read goes
// through its packet map; byte 1 and 2 = eight two-bit commands (play a few
// pictures, fast forward, fast reverse, rewind), then the stream.
#include <cstdint>
#include <vector>

#include "tools/index_script.h"
#include "fuzz/fuzz_stream.h"

namespace {

// The elementary stream `es` as video packets of an MPEG-1 system stream
// (ISO/IEC 11172-1 2.4.3): a pack header before every fourth packet, an
// audio packet after every third.
std::vector<std::uint8_t> in_system_stream(const std::uint8_t* es, std::size_t n, unsigned seed) {
  static const std::uint8_t pack[12] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00,
                                        0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
  static const std::uint8_t audio[10] = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x04, 0x0F, 0xFF, 0xFD, 0x00};
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  for (unsigned k = 0; at < n; ++k) {
    std::size_t len = 64 + (seed * 31 + k * 977) % 1500;
    if (len > n - at) len = n - at;
    if (k % 4 == 0) out.insert(out.end(), pack, pack + 12);
    const std::size_t field = len + 1;
    const std::uint8_t head[7] = {0x00, 0x00, 0x01, 0xE0, static_cast<std::uint8_t>(field >> 8),
                                  static_cast<std::uint8_t>(field), 0x0F};
    out.insert(out.end(), head, head + 7);
    out.insert(out.end(), es + at, es + at + len);
    if (k % 3 == 1) out.insert(out.end(), audio, audio + 10);
    at += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  dither_mode = DM_NONE;
  const bool in_container = (data[0] & 64) != 0;
  std::vector<std::uint8_t> wrapped;
  if (in_container) wrapped = in_system_stream(data + 3, size - 3, data[1]);
  FuzzStream fs(in_container ? wrapped.data() : data + 3, in_container ? wrapped.size() : size - 3,
                STREAM_BUFFER_BYTES, in_container);
  position_index.backward_chunk_bytes = 12 + (data[0] & 63);
  if (!fs.start()) return 0;
  decoder_setup.sink.dither = nullptr;
  decoder_setup.sink.show = nullptr;

  std::vector<ScriptCommand> script;
  const unsigned ops = data[1] | (data[2] << 8);
  for (int i = 0; i < 8; ++i) {
    switch ((ops >> (2 * i)) & 3) {
      case 0: script.push_back({SCRIPT_PLAY, 3}); break;
      case 1: script.push_back({SCRIPT_FAST_FORWARD, 2}); break;
      case 2: script.push_back({SCRIPT_FAST_REVERSE, 2}); break;
      case 3: script.push_back({SCRIPT_REWIND, 1}); break;
    }
  }
  const int r = run_index_script(fs.stream, script, 1);
  if (r != 0 && r != -1) __builtin_trap();
  return 0;
}
