// Helpers of the damaged-stream tests: fixtures as byte strings, one decode
// of a byte string as the player plays it, and the headless index script.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/index_script.h"
#include "fuzz/fuzz_stream.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Offset of the first occurrence of 00 00 01 `code` at or after `from`, or -1.
inline long find_start_code(const Bytes& b, std::uint8_t code, std::size_t from = 0) {
  for (std::size_t i = from; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code)
      return static_cast<long>(i);
  return -1;
}

struct DecodeResult {
  bool started = false;  // check_stream_start accepted the stream
  long steps = 0;        // decode steps to the sequence end; -1 = budget ran out
  long completed = 0;    // pictures completed (dithered)
};

namespace robust_detail {
inline long completed_pictures = 0;
inline void count_picture(const FinishedPicture& picture) {
  ++completed_pictures;
  if (dither_mode != DM_NONE) dither_finished_picture(picture);
}
}  // namespace robust_detail

// Decodes `bytes` from the start to the sequence end in `mode`, as the
// player's controller plays. A stream buffer smaller than the player's makes
// refills fall inside the headers and blocks.
inline DecodeResult decode_bytes(const Bytes& bytes, int mode = DM_NONE,
                                 int buffer_size = STREAM_BUFFER_BYTES) {
  dither_mode = mode;
  DecodeResult r;
  FuzzStream fs(bytes.data(), bytes.size(), buffer_size);
  r.started = fs.start();
  if (!r.started) return r;
  if (mode != DM_NONE) init_dither();
  robust_detail::completed_pictures = 0;
  decoder_setup.sink.dither = robust_detail::count_picture;
  decoder_setup.sink.show = nullptr;
  r.steps = play_to_end(fs.stream, step_budget(bytes.size()));
  r.completed = robust_detail::completed_pictures;
  decoder_setup.sink.dither = nullptr;
  return r;
}

// Plays `bytes` through the position index with `script` (decode_frames'
// script words), backward chunks of `chunk` bytes. 0 or -1 as
// run_index_script; -2 when the stream was refused, -3 for a bad script.
inline int play_script(const Bytes& bytes, const char* script, int chunk = 64, int loops = 0) {
  dither_mode = DM_NONE;
  std::vector<ScriptCommand> commands;
  std::string error;
  if (!parse_index_script(script, commands, error)) return -3;
  FuzzStream fs(bytes.data(), bytes.size(), STREAM_BUFFER_BYTES);
  position_index.backward_chunk_bytes = chunk;
  if (!fs.start()) return -2;
  decoder_setup.sink.dither = nullptr;
  decoder_setup.sink.show = nullptr;
  return run_index_script(fs.stream, commands, loops);
}
