// Dither mode table: one row per mode says everything about it -- its
// number, option word and chooser label, what it writes into a display
// buffer, which display set-up it needs, how it is initialised, its routine,
// how a picture is shared between the workers and whether it may run in the
// background -- and the word list in the chooser's order.
//
// No X. The display set-up (display/x_display.h), the dispatch of the
// dithers (display/dither.h) and the programs' choosers read the rows; the
// display's buffer size follows them (display_bytes_in_force, the decoder's
// display-buffer allocator).
#pragma once

#include <cstddef>
#include <vector>

enum DitherMode : int {
  DM_HYBRID = 0,
  DM_HYBRID2 = 1,
  DM_FS4 = 2,
  DM_FS2 = 3,
  DM_FS2FAST = 4,
  DM_2X2 = 5,
  DM_GRAY = 6,
  DM_FULL_COLOUR = 7,
  DM_NONE = 8,  // no display: set only by the player during blind seeks
  DM_ORDERED = 9,
  DM_MONO = 10,
  DM_THRESHOLD = 11,
  DM_ORDERED2 = 12,
  DM_MBORDERED = 13,
  DM_COUNT = 14
};

// What a mode writes into a picture's display buffer.
enum DitherOutput : int {
  DO_BYTE_PER_PIXEL,  // one pixel value per picture pixel
  DO_2X2_BLOCK,       // a 2x2 block of pixel values per picture pixel
  DO_PIXEL_WORD,      // one 32-bit pixel word per picture pixel
  DO_BIT_PER_PIXEL,   // rows of cols/8 bytes, MSB leftmost, set bit white
  DO_NOTHING
};

// Which display set-up a mode needs.
enum DisplayFamily : int {
  DF_COLOUR_8BIT,
  DF_GREY_8BIT,
  DF_FULL_COLOUR,
  DF_BITMAP,
  DF_NO_WINDOW
};

// How a picture of a mode is shared between the workers (display/dither.h).
enum DitherSplit : int {
  SPLIT_WHOLE,    // one chain through the picture: on one thread
  SPLIT_STRIPES,  // a pixel depends on no other macroblock row's result:
                  // stripes of macroblock rows, from split_min_pixels on
  SPLIT_PASSES    // error diffusion: the three component passes side by side
};

using DitherRoutine = void (*)(const unsigned char* luma, const unsigned char* cb,
                               const unsigned char* cr, unsigned char* display, int rows,
                               int cols);

struct DitherModeInfo {
  DitherMode mode;
  const char* word;   // option word, nullptr for DM_NONE
  const char* label;  // chooser label, nullptr for DM_NONE
  DitherOutput output;
  DisplayFamily family;  // the set-up init_dither runs (display/display_state.h)
  // The mode's tables, built before the family's set-up and after it (the
  // tables that hold pixel values); nullptr: none.
  void (*init_before_setup)();
  void (*init_after_setup)();
  DitherRoutine routine;  // nullptr: nothing is dithered (DM_NONE)
  // Run on the calling thread before a picture's stripes (the tables the
  // stripes then only read); nullptr: none.
  void (*prepare_stripes)(int rows, int cols);
  DitherSplit split;
  // Whether the dither may go on on the workers while the caller decodes the
  // next picture: not DM_MBORDERED, whose copies read the references' display
  // buffers and whose flags the next picture's notes write.
  bool background;
  // Whether the macroblock notes of a finished picture decide what is
  // copied rather than dithered (display/mbordered_copy.h).
  bool copies_by_notes;
};

// Indexed by DitherMode.
extern const DitherModeInfo dither_mode_table[DM_COUNT];

// The word list in its fixed order: a chooser button's position is its index.
struct DitherWord {
  const char* word;
  const char* label;
  DitherMode mode;
};
constexpr int DITHER_WORD_COUNT = 13;
extern const DitherWord dither_words[DITHER_WORD_COUNT];

// Process-wide display state (one thread).
// The mode in force (DisplayState's dither mode): the dithers and the size
// of the display buffers follow it.
extern int dither_mode;
// The mbordered flags: one byte per macroblock (row-major, mb_width per row),
// 1 = dithered from the planes in the picture being shown, 0 = filled by a
// copy of already-dithered pixels (display/mbordered_copy.h). Made on the
// first picture dithered under DM_MBORDERED; nullptr before.
extern unsigned char* mbordered_flags;
extern int mbordered_flag_count;
// Replaces the mbordered flags by a new array of `count` bytes, each `fill`
// (count 0: no flags). Whoever (re)creates the flags uses this, so that one
// allocator owns them. False when the memory cannot be allocated (then there
// are no flags); the caller decides how the program ends.
bool allocate_mbordered_flags(int count, unsigned char fill);

// The chooser's labels in the word list's order.
std::vector<const char*> dither_chooser_labels();
// The position of `word` in the word list (case-sensitive), or -1.
int dither_word_position(const char* word);

// The default dither word of both programs.
constexpr const char* DEFAULT_DITHER_WORD = "ordered2";
// Their default on a screen whose default visual is TrueColor.
constexpr const char* TRUECOLOR_DITHER_WORD = "color";

// Display pixels per picture pixel across and down: 2 for the 2x2 block
// output, else 1.
inline int dither_scale(int mode) {
  return dither_mode_table[mode].output == DO_2X2_BLOCK ? 2 : 1;
}
// Whether the mode writes one bit per pixel (the bitmap set-up).
inline bool dither_is_bitmap(int mode) { return dither_mode_table[mode].family == DF_BITMAP; }
// Whether the mode needs a video window of its own: the 2x2 block output
// doubles it, full colour needs a TrueColor visual.
inline bool dither_needs_own_window(int mode) {
  return dither_scale(mode) == 2 || dither_mode_table[mode].family == DF_FULL_COLOUR;
}

// The mode whose option word equals `word` exactly (case-sensitive), or -1
// when no word matches.
int dither_mode_for_word(const char* word);

// Set by the player where a change of mode may pass between the palette
// modes and full colour (a TrueColor screen): the display buffers are then
// made for the largest form, so that no change outgrows them.
extern bool display_buffers_for_every_mode;

// Display-buffer bytes per picture pixel for a mode: 4 for the 2x2 block
// and the pixel-word outputs (and every mode under
// display_buffers_for_every_mode), else 1.
inline std::size_t display_bytes_per_pixel(int mode) {
  if (display_buffers_for_every_mode) return 4;
  if (mode < 0 || mode >= DM_COUNT) return 1;
  const DitherOutput out = dither_mode_table[mode].output;
  return out == DO_2X2_BLOCK || out == DO_PIXEL_WORD ? 4 : 1;
}
// The same for the mode in force: the display-buffer size the programs give
// the decoder (DisplayBufferAllocator::bytes_per_pixel, decoder/stream.h).
inline std::size_t display_bytes_in_force() { return display_bytes_per_pixel(dither_mode); }
