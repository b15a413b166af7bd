// The mbordered dither's macroblock copies: a macroblock that a finished
// picture predicts from one reference without coded blocks
// (MB_NOTE_PREDICTED, decoder/stream.h) gets the already-dithered pixels of
// that reference's display buffer, moved by its vector, instead of being
// dithered again; the other macroblocks are dithered from the planes.
//
// Owns nothing: the flags it keeps are the mbordered flags of
// display/dither_mode.h. Called by the dither dispatch (display/dither.cpp)
// for each picture the decoder hands over under DM_MBORDERED.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/picture_sink.h"

// Takes the picture's notes into the mbordered flags (made for the picture
// by prepare_mbordered first): MB_NOTE_MADE sets a macroblock's flag (dither it),
// MB_NOTE_PREDICTED copies its pixels and clears it, MB_NOTE_UNTOUCHED keeps
// it (the display buffer keeps what it holds). Without notes every flag is
// set: the picture is dithered whole.
void take_macroblock_notes(const FinishedPicture& picture);

// Fills macroblock `address` of `display` (one byte per pixel, cols per row,
// rows rows, display_size bytes) from `source` (the same layout) moved by the
// vector right/down, in half pixels reduced to whole pixels by arithmetic
// shifts. A source outside the picture, a missing buffer or a display buffer
// too small for the picture: nothing is copied.
void copy_dithered_macroblock(std::uint8_t* display, std::size_t display_size, int rows, int cols,
                              int address, const std::uint8_t* source, int right, int down);
