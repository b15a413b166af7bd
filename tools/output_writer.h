// decode_frames' output files: the shown pictures written beside the
// decoding, by a thread of its own, in the order they are shown.
//
// A picture's planes and display buffer stay as they are from its show
// until the next show (it is locked as the picture shown last, or as a
// reference; decoder/stream.h), so the writer writes straight from them:
// output_show waits until the picture before has been written, then hands
// over this one and returns, and the writing of each picture runs beside
// the decoding of the next. Without a writer thread (decode_frames
// -threads 1) every write is made at once by the caller.
//
// Every write is checked (a short or failed write, the final flush and
// close). The first failure is kept as "cannot write PATH: REASON" (the
// system's text for errno), no more is written after it, and the caller's
// next output_show or output_finish reports it (the caller ends).
//
//   output_start(true);
//   int y4m = output_open("out.y4m");          // -1: see output_error()
//   ... per shown picture: output_show({...}) ...
//   output_finish();                             // false: see output_error()
#pragma once

#include <string>

// The writer's own thread (true) or every write on the caller (false). Once.
void output_start(bool thread);

// Opens `path` for writing ("-": standard output); -1 when it cannot be
// opened (output_error says why). The writer owns the file from then on.
int output_open(const char* path);

// What one show writes: the frame of the YUV4MPEG2 stream (with the stream
// header before the first), the display buffer's bytes, a PPM file.
struct ShownOutput {
  // YUV4MPEG2 (y4m >= 0): the planes (stride `width`, chroma width / 2),
  // cropped to `crop_width` x `crop_height`; `header` before the first frame.
  int y4m = -1;
  std::string header;
  const unsigned char* luma = nullptr;
  const unsigned char* cb = nullptr;
  const unsigned char* cr = nullptr;
  int width = 0;
  int crop_width = 0, crop_height = 0;
  // Display buffer bytes (raw >= 0).
  int raw = -1;
  const unsigned char* display = nullptr;
  std::size_t display_bytes = 0;
  // A PPM file of the display buffer rendered in `mode` (path not empty).
  std::string ppm_path;
  int mode = 0;
  int rows = 0, cols = 0;
};

// Writes one shown picture: on the writer thread, after waiting for the
// previous picture's writes; false once a write has failed.
bool output_show(const ShownOutput& shown);
// Waits until everything handed over is written (before the pictures' planes
// or the dither tables change other than by decoding); false once a write
// has failed.
bool output_settle();
// Writes what is left, flushes and closes every file; false when anything
// failed. The thread ends.
bool output_finish();
// The first failure: "cannot write PATH: REASON"; empty when none.
const std::string& output_error();
