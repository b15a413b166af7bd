// Shared inside the dither modules only: releasing the allocated tables of
// earlier initialisations, and small helpers of the table builders.
#pragma once

#include <vector>

#include "display/dither.h"

// Each frees the allocated tables of its family (the next dither call of a
// released mode rebuilds them from the current levels and pixel_table).
void release_ordered_tables();
void release_hybrid_tables();
void release_2x2_tables();
void release_full_colour_tables();
// Each drops the work rows of its dithers (error rows), so that nothing a
// mode kept from its last picture reaches a picture after a change of mode.
void release_diffusion_rows();
void release_mono_rows();

// DM_MBORDERED under the flags of the picture's macroblock rows from
// `mb_flags` on (mb_width per row); nullptr dithers every macroblock.
void dither_mbordered_flagged(Plane luma, Plane cb, Plane cr, unsigned char* display,
                              int rows, int cols, const unsigned char* mb_flags);

// DM_FULL_COLOUR on a stripe of a picture of `picture_rows` rows (whose size
// decides the kind of store).
void dither_full_colour_stripe(Plane luma, Plane cb, Plane cr, unsigned char* display,
                               int rows, int cols, int picture_rows);

// DM_FULL_COLOUR on rows y0..y1-1 of a picture of rows x cols (whole planes,
// the whole picture's display buffer), by the conversion in force
// (display/full_colour.h).
void dither_full_colour_rows(Plane luma, Plane cb, Plane cr, unsigned char* display, int y0,
                             int y1, int rows, int cols);
// The rows beyond y0..y1-1 that dither_full_colour_rows reads: 1 for the
// default conversion (each row's chrominance is interpolated from the
// sample row on its side), 0 for the approximate one (repeated).
int full_colour_row_reach();

// Dithers in progress at once at most (dither.cpp): one on the caller and
// BACKGROUND_DITHERS on the workers. Each has a lane number, and work of a
// mode that keeps some (the diffusion passes) is kept per lane.
constexpr int BACKGROUND_DITHERS = 2;
constexpr int DITHER_LANES = 1 + BACKGROUND_DITHERS;

// DM_FS4 or DM_FS2 (`mode`) as tasks, one per component pass: the set-up
// (on the caller) readies the work of `lane` for the picture and answers the
// task count; run_diffusion_pass(lane, i) is task i. The pass that finishes
// a band of rows last maps it, so the display buffer is complete when every
// task is.
int set_up_diffusion_passes(int lane, int mode, Plane luma, Plane cb, Plane cr,
                            unsigned char* display, int rows, int cols);
void run_diffusion_pass(int lane, int component);

inline int clamp_byte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Work rows are sized from the picture width on first use and kept; a
// different width (another stream in the same process) resizes them rather
// than writing past their end.
template <typename T>
T* work_row(std::vector<T>& row, std::size_t size) {
  if (row.size() != size) row.assign(size, T{});
  return row.data();
}

// ---- test seam ----------------------------------------------------------
// The code paths below are the best the processor has unless a test narrows
// them (tests/support/scoped_value.h puts them back), and the readers after
// them let tests look into the tables; the program never changes or calls
// them.

// Which code the pre-combined dithers (ordered2, mbordered) may use: plain
// table lookups, SSE2 quantisers with a table lookup per pixel, SSE2
// quantisers with byte-shuffle palette lookups (where the processor has
// SSSE3), or the same 32 pixels at a time (where it has AVX2). All give the
// same pixels; tests compare them.
enum PrecombinedPath { PRECOMBINED_SCALAR, PRECOMBINED_SSE2, PRECOMBINED_SSSE3,
                       PRECOMBINED_AVX2, PRECOMBINED_BEST = PRECOMBINED_AVX2 };
extern PrecombinedPath precombined_code_path;
// Which code the full-colour dither may use for word layouts of whole-byte
// channels: the per-pixel table lookups, 16 pixels a step with SSE2, or 32
// with AVX2 (where the processor has it). Same words; tests compare them.
enum FullColourPath { FULL_COLOUR_SCALAR, FULL_COLOUR_SSE2, FULL_COLOUR_AVX2,
                      FULL_COLOUR_BEST = FULL_COLOUR_AVX2 };
extern FullColourPath full_colour_code_path;

// Whether the vector code of the DM_ORDERED2 tables in force quantises by
// threshold spacing rather than by compares (for tests).
bool precombined_levels_spaced();

// Read access to the hybrid tables (component 0 = Cb, 1 = Cr), for tests:
// the four colour-index parts of the block record, and for DM_HYBRID2 the
// record at index state << 8 | value with its transition words.
void hybrid_block_parts(int component, int value, unsigned char parts[4]);
void hybrid2_block_parts(int component, int index, unsigned char parts[4],
                         unsigned* down, unsigned* across);
