// The picture driver's one seam to whoever shows pictures.
//
// decode_step (decoder/picture_driver.h) never calls the display itself: when
// a picture is complete it calls `decoder_setup.sink.dither` with the finished
// picture (its planes, display buffer and macroblock notes, and the display
// buffers of the references it was predicted from), rotates the reference
// pictures, then calls `decoder_setup.sink.show` with the stream, whose
// `current` is the picture that is next in display order. The player fills the record
// with the display's dither and put; decode_frames and the tests fill it with
// their own recorders. Any pointer may be null (nothing happens).
//
// The dither may leave its work running beside the decoder (the dither of
// one picture beside the decoding of the next): then `settle` waits for it,
// and the driver settles a picture before it is shown, before it is decoded
// into again, before its display buffer is replaced or freed, and around
// redither_pictures.
//
//   decoder_setup.sink.dither = dither_finished_picture_in_background;  // display/dither.h
//   decoder_setup.sink.settle = settle_dithers;
//   decoder_setup.sink.show = put_picture;  // the X display
#pragma once

#include <cstddef>

struct DecoderStream;
struct MacroblockNote;

// A picture handed to the sink. Valid for the call only; the buffers stay
// until the driver settles them (above).
struct FinishedPicture {
  // Planes of whole macroblocks: rows = mb_height * 16, cols = mb_width * 16.
  const unsigned char* luma;
  const unsigned char* cb;
  const unsigned char* cr;
  int rows;
  int cols;
  unsigned char* display;  // the picture's display buffer
  std::size_t display_size;
  // What each macroblock went through since the last hand-over
  // (decoder/stream.h), (rows / 16) * (cols / 16) of them; nullptr when the
  // picture is dithered again whole (redither_pictures).
  const MacroblockNote* notes;
  // The display buffers of the references a predicted note's pixels come
  // from (the forward one: the past reference of a B picture, the future one
  // of a P picture); nullptr where the picture type has none.
  const unsigned char* forward_display;
  const unsigned char* backward_display;
  // The display buffer holds this picture's dither already: its rows were
  // dithered by `dither_rows` (below) as they were decoded.
  bool rows_dithered = false;
};

struct PictureSink {
  // Converts one completed picture into its display buffer.
  void (*dither)(const FinishedPicture& picture);
  // Shows stream->shown, the picture next in display order (already dithered
  // when it was completed; the driver calls it with `current` the same).
  void (*show)(DecoderStream* stream);
  // Returns when no dither started by `dither` still writes into `display`
  // (nullptr: into any buffer). Null: `dither` finishes before it returns.
  void (*settle)(const unsigned char* display);
  // Optional (both or neither): the dither of a B picture whose slices are
  // decoded side by side (decoder/slice_workers.h) done in pieces of
  // macroblock rows, each on the thread that has just decoded them, while
  // it holds them in its caches; the picture is then handed to `dither`
  // with rows_dithered set. `begin_rows` is called on the decoding thread
  // before the slices start, with the picture as it will be finished (its
  // planes are still being decoded, no notes), and answers how many
  // picture rows beyond a piece the dither of the piece's edge rows reads
  // (those rows are dithered once both neighbours are decoded), or -1 when
  // the dither in force is not done in pieces. `dither_rows` converts rows
  // [first_row, end_row) (multiples of 16, or a piece's edge rows) and may
  // run on several threads at once, on different rows.
  int (*begin_rows)(const FinishedPicture& picture) = nullptr;
  void (*dither_rows)(const FinishedPicture& picture, int first_row, int end_row) = nullptr;
};

// The program's sink is decoder_setup.sink (decoder/stream.h), set once
// before decoding.
