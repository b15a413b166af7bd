// Test harness for the stream layer: opens a byte vector or a file as the
// decoder's input source and a run of the decoder on it (open_decoder_run:
// the records reset, the stream record, optionally with a small buffer to
// force refills); the five-picture ring on request; the run closed at the
// end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decoder/bit_buffer.h"
#include "decoder/decoder_run.h"
#include "decoder/input_source.h"
#include "decoder/headers.h"
#include "decoder/position_index.h"
#include "decoder/stream.h"

// The direction pass_picture counts pictures in (INDEX_FROM_START after a
// harness opens its input, as the player starts).
inline IndexDirection pass_direction = INDEX_FROM_START;

struct StreamHarness {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = nullptr;
  std::unique_ptr<InputSource> input;
  DecoderStream* stream = nullptr;

  // Input from memory (seekable, like a file).
  explicit StreamHarness(std::vector<std::uint8_t> data, int buffer_size = STREAM_BUFFER_BYTES)
      : bytes(std::move(data)) {
    input = std::make_unique<MemoryInput>(bytes.data(), bytes.size());
    open(buffer_size);
  }
  // Input from a file on disk.
  StreamHarness(const std::string& path, int buffer_size) {
    file = std::fopen(path.c_str(), "rb");
    input = std::make_unique<FileInput>(file);
    open(buffer_size);
  }
  ~StreamHarness() {
    close_decoder_run(stream);
    if (file != nullptr) std::fclose(file);
  }
  StreamHarness(const StreamHarness&) = delete;
  StreamHarness& operator=(const StreamHarness&) = delete;

  // The ring of five pictures, as the player creates it after the stream
  // start check.
  void create_ring() { create_picture_ring(stream); }

 private:
  void open(int buffer_size) {
    stream = open_decoder_run(input.get(), buffer_size);
    pass_direction = INDEX_FROM_START;
    load_cursor(stream);
  }
};

// Passes one picture as the driver would: parses the headers up to the next
// picture header (which counts the picture and may record it), then steps
// over its slices. When the cursor already stands on slices (a scan has read
// the header), those slices are the picture. 0 at the sequence end (after
// note_sequence_end), else 1.
inline int pass_picture(DecoderStream* s) {
  load_cursor(s);
  int result = 1;
  for (;;) {
    seek_start_code();
    const std::uint32_t code = peek_bits(32);
    if (code == SEQ_START_CODE) {
      parse_sequence_header(s);
    } else if (code == GOP_START_CODE) {
      parse_group_header(s);
    } else if (code == SEQ_END_CODE) {
      note_sequence_end();
      result = 0;
      break;
    } else if (code == PICTURE_START_CODE || is_slice_start_code(code)) {
      if (code == PICTURE_START_CODE) parse_picture_header_and_index(s, 0, pass_direction);
      for (;;) {
        seek_start_code();
        if (!is_slice_start_code(peek_bits(32))) break;
        skip_word();
      }
      break;
    } else {
      skip_word();
    }
  }
  save_cursor(s);
  return result;
}
