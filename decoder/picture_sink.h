// The picture driver's one seam to whoever shows pictures.
//
// decode_step (decoder/picture_driver.h) never calls the display itself: when
// a picture is complete it calls `picture_sink.dither` on the picture's planes
// and display buffer, rotates the reference pictures, then calls
// `picture_sink.show` with the stream, whose `current` is the picture that is
// next in display order. The player fills the record with the display's
// dither_picture and put_picture; decode_frames and the tests fill it with
// their own recorders. Any pointer may be null (nothing happens).
//
// The dither may leave its work running beside the decoder (the dither of
// one picture beside the decoding of the next): then `settle` waits for it,
// and the driver settles a picture before it is shown, before it is decoded
// into again, before its display buffer is replaced or freed, and around
// redither_pictures.
//
//   picture_sink.dither = dither_picture_in_background;   // display/dither.h
//   picture_sink.settle = settle_dithers;
//   picture_sink.show = put_picture;                      // the X display
#pragma once

struct DecoderStream;

struct PictureSink {
  // Converts one completed picture into its display buffer. rows =
  // mb_height * 16, cols = mb_width * 16 (planes of whole macroblocks).
  void (*dither)(const unsigned char* luma, const unsigned char* cb,
                 const unsigned char* cr, unsigned char* display, int rows,
                 int cols);
  // Shows stream->shown, the picture next in display order (already dithered
  // when it was completed; the driver calls it with `current` the same).
  void (*show)(DecoderStream* stream);
  // Returns when no dither started by `dither` still writes into `display`
  // (nullptr: into any buffer). Null: `dither` finishes before it returns.
  void (*settle)(const unsigned char* display);
};

// Process-wide (one thread): set once by the program before decoding.
extern PictureSink picture_sink;

// The sink's settle, where it has one.
inline void settle_display(const unsigned char* display) {
  if (picture_sink.settle != nullptr) picture_sink.settle(display);
}
