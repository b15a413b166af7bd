// Slice-parallel decoding: the slices of one picture decoded side by side
// on the worker pool (workers/worker_pool.h).
//
// MPEG-1 slices (ISO/IEC 11172-2, 2.4.2.6) are independent once the
// reference pictures are complete: each begins at a start code with its own
// quantiser scale and resets the DC and motion-vector predictors. So are
// the slices of ISO/IEC 13818-2 frame pictures, which moreover never span a
// row of macroblocks (6.3.16). The
// picture driver hands a picture here at its first slice start code; the
// bytes of the whole picture are held (read ahead of the buffer, bounded),
// its slice start codes found, and each worker decodes a run of slices with
// its own bit cursor over the held words and its own slice state, into a
// spare set of planes. The picture is kept only when the result is the one
// decoding slice after slice gives: every slice ends exactly at the next
// start code, no macroblock is damaged, the macroblock addresses run on from
// slice to slice without a gap over the whole picture, and no slice repeats
// a skipped-macroblock prediction set by another. Then the planes trade
// places with the current picture's, the buffer is refilled at the very
// checks the driver's own decoding would have refilled at (the positions an
// error line prints and the index records stay the same), and the cursor
// stands on the start code after the last slice; the workers' macroblock
// notes trade places with the stream's likewise. Otherwise nothing
// observable has changed (the workers wrote only spare planes and notes)
// and the driver decodes the picture itself.
//
// Owns the held bytes, the workers' records and the spare planes and notes (module
// state in slice_workers.cpp). Called by the picture driver only.
#pragma once

#include "decoder/split_cost.h"

struct DecoderStream;

// Which pictures are split: by what splitting costs on this machine
// (SLICE_SPLIT_BY_COST, decoder/split_cost.h), or every picture of at least
// that many pixels (decode_frames -split-min P; 0: every picture with two or
// more rows of slices, for tests).
constexpr long SLICE_SPLIT_BY_COST = -1;

// What the workers did: pictures decoded by them, pictures
// they decoded whose result was not kept (the driver decoded them again in
// order), pictures left to the driver because splitting would not pay, and
// pictures of `split` whose rows the workers dithered too.
struct SliceWorkerCounts {
  long split;
  long in_order;
  long by_cost;
  long rows_dithered;
  // Pictures of one row of slices decoded side by side with the pictures
  // after them (below), and pictures of such a batch the driver decoded
  // itself after all (something came between).
  long batched;
  long batch_dropped;
};

// What the slice workers keep for the process, on the decoding thread.
struct SliceSplitting {
  // Set by the program before its first run.
  long split_min_pixels;
  // Counted over the process.
  SliceWorkerCounts counts;
  // What each way has cost so far; forgotten by release_slice_workers.
  SplitCosts costs;
};
extern SliceSplitting slice_splitting;

// What decode_picture_slices did with a picture.
enum SlicesDecoded : int {
  SLICES_IN_ORDER = 0,  // nothing: the caller decodes it slice by slice
  SLICES_DECODED,       // the workers decoded the whole picture
  // ... and dithered its rows as they decoded them (a B picture, through
  // the picture sink's dither_rows, decoder/picture_sink.h)
  SLICES_DECODED_AND_DITHERED,
};

// Pictures of one row of slices (one slice a picture) are decoded side by
// side: a B picture with the B pictures after it and the next reference
// picture, whose references are all complete when it starts (see
// slice_workers.cpp). Not in paced play (its threads are as few as its
// pictures need), nor for pictures of fewer than BATCH_MIN_PIXELS pixels
// (or than slice_splitting.split_min_pixels, where that is set): at 352x240
// the bytes a batch holds cost more than the pictures side by side save (at
// 8 threads 0.35 s against 0.22 s at one for 3000 pictures), at 720x576
// they do not (0.26 s against 0.35 s for 600).
constexpr long BATCH_MIN_PIXELS = 720L * 480;

// The picture driver has finished a picture (the batches take a picture
// only when nothing else was finished since they were made).
void note_picture_finished();

// With the cursor on the first slice start code of a picture that was
// accepted and fits: whether the workers decoded the whole picture (the
// caller finishes it) or the caller decodes it slice by slice.
SlicesDecoded decode_picture_slices(DecoderStream* stream);

// Frees the held bytes and the spare planes (at exit; tests).
void release_slice_workers();
