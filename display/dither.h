// Colour levels, dither initialisation and the thirteen dithers (no X).
//
// Usage (player, decode_frames, tests):
//
//   dither_mode = dither_mode_for_word("ordered2");   // display/dither_mode.h
//   init_dither();          // levels + tables + display set-up hook
//   ... for each completed picture (cols = mb_width*16, rows = mb_height*16):
//   dither_picture(pic.luma, pic.cb, pic.cr, pic.display, rows, cols);
//   // or, as the decoder's picture sink, with its macroblock notes:
//   decoder_setup.sink.dither = dither_finished_picture;
//   // headless: turn the display buffer into 8-bit RGB for a PPM
//   RgbImage img = render_display_rgb(dither_mode, pic.display, rows, cols);
//
// Planes: luma cols x rows bytes, cb and cr (cols/2) x (rows/2) bytes, all
// row-major; cols and rows are multiples of 16. The display buffer must hold
// display_bytes_per_pixel(mode) * rows * cols bytes (see dither_mode.h):
//   1 byte per pixel  pixel values (pixel_table), cols bytes per row;
//   2x2               2*cols bytes per row, 2*rows rows;
//   full colour       one 32-bit word per pixel, host byte order, channel
//                     shifts of display_state;
//   mono, threshold   cols/8 bytes per row, MSB = leftmost pixel, set = white.
// Modes 6, 10 and 11 read only the luminance plane (cb and cr may be null).
//
// With more than one worker (workers/worker_pool.h) a picture is dithered in
// stripes of macroblock rows or, for fs4 and fs2, in its three component
// passes side by side; the bytes are those of one thread.
//
// init_dither releases the tables of any earlier initialisation and the work
// rows of every mode (the error rows are sized from cols on their next use
// and kept while the mode stays), and marks every macroblock for the
// mbordered dither. dither_mbordered run with no mbordered flags (or too
// few) creates them with allocate_mbordered_flags(mb count, 1), so that
// picture is dithered whole.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/picture_sink.h"
#include "display/display_state.h"
#include "display/dither_mode.h"
#include "display/dither_routines.h"

// The 4x4 Bayer matrix, [y mod 4][x mod 4] -> threshold number 0..15.
extern const int dither_matrix[4][4];

// Level of value v under the ordered threshold quantiser (n levels,
// representative values a[]) for threshold number d.
int ordered_level(int v, int n, const int* a, int d);

// Pictures of fewer pixels are dithered in one piece even with workers:
// waking them costs more than a small picture's stripes save (default
// 1280 x 720; tests set 0 to split every picture).
constexpr long DEFAULT_SPLIT_MIN_PIXELS = 1280L * 720;
extern long split_min_pixels;

void init_colour_levels();
void init_dither();
void dither_picture(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols);

// The same dither, left running on the workers where it is split (stripes
// or passes; not DM_MBORDERED; with one thread, or where the picture is
// dithered whole, it runs at once): the caller goes on, e.g. decodes the
// next picture, and calls
// settle_dithers before it reads `display` or changes the planes. The planes
// and `display` must stay until then. Two at most run at once; a
// further one settles the oldest first.
void dither_picture_in_background(Plane luma, Plane cb, Plane cr, unsigned char* display,
                                  int rows, int cols);
// A picture the decoder hands over (decoder/picture_sink.h), dithered as
// dither_picture / dither_picture_in_background do; under DM_MBORDERED its
// macroblock notes decide first which macroblocks are copied from the
// references' display buffers (display/mbordered_copy.h).
void dither_finished_picture(const FinishedPicture& picture);
void dither_finished_picture_in_background(const FinishedPicture& picture);
// A B picture dithered in pieces of macroblock rows as its slices are
// decoded (the picture sink's begin_rows and dither_rows, decoder/
// picture_sink.h): every striped mode but DM_MBORDERED. begin_row_dither
// settles dithers into the picture's display buffer, prepares the mode's
// tables and answers the rows a piece's edge reads beyond it (0, or 1 for
// the default full colour), or -1 for a mode that is not done in pieces;
// dither_finished_rows converts rows [first_row, end_row) and may run on
// several workers at once. The dithers of a picture with rows_dithered set
// do nothing.
int begin_row_dither(const FinishedPicture& picture);
void dither_finished_rows(const FinishedPicture& picture, int first_row, int end_row);
// Returns when no dither started in the background writes into `display`
// any more (nullptr: no dither at all). init_dither settles every one first,
// and so does the program's exit.
void settle_dithers(const unsigned char* display);

// An 8-bit RGB picture, width*height*3 bytes, row-major.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The display buffer of `mode` rendered to RGB the way the display shows it:
// pixel values through the palette of the current set-up (pixel_table
// inverted; colour family for the colour modes, greys for DM_GRAY), pixel
// words through the channel shifts, bits as black/white. The 2x2 output is
// (2*cols) x (2*rows). DM_NONE gives an empty image.
RgbImage render_display_rgb(int mode, const unsigned char* display, int rows,
                            int cols);
