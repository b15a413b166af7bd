// The picture driver's one seam to whoever shows pictures.
//
// decode_step (decoder/picture_driver.h) never calls the display itself: when
// a picture is complete it calls `picture_sink.dither` on the picture's planes
// and display buffer, rotates the reference pictures, then calls
// `picture_sink.show` with the stream, whose `current` is the picture that is
// next in display order. The player fills the record with the display's
// dither_picture and put_picture; decode_frames and the tests fill it with
// their own recorders. Either pointer may be null (nothing happens).
//
//   picture_sink.dither = dither_picture;   // display/dither.h
//   picture_sink.show = put_picture;        // the X display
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
};

// Process-wide (one thread): set once by the program before decoding.
extern PictureSink picture_sink;
