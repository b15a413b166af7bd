#include "display/dither_mode.h"

#include <cstring>
#include <new>

#include "display/dither_routines.h"

int dither_mode = DM_ORDERED2;
bool display_buffers_for_every_mode = false;
unsigned char* mbordered_flags = nullptr;
int mbordered_flag_count = 0;

namespace {
void prepare_ordered_stripes(int, int) { prepare_ordered(); }
void prepare_ordered2_stripes(int, int) { prepare_ordered2(); }
void prepare_hybrid_stripes(int, int) { prepare_hybrid(); }
void prepare_2x2_stripes(int, int) { prepare_2x2(); }
void prepare_full_colour_stripes(int, int) { prepare_full_colour(); }
}  // namespace

// The pre-combined tables of ordered2 and mbordered hold pixel values: they
// are built after the colours. The 2x2 block table is made before them and
// finished with their pixel values.
const DitherModeInfo dither_mode_table[DM_COUNT] = {
    // mode, word, label, output, family,
    //   init before / after the set-up, routine, stripe preparation,
    //   split, background, copies by notes
    {DM_HYBRID, "hybrid", "Hybrid", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_hybrid, nullptr, dither_hybrid, prepare_hybrid_stripes,
     SPLIT_STRIPES, true, false},
    {DM_HYBRID2, "hybrid2", "Hybrid 2", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_hybrid2, nullptr, dither_hybrid2, nullptr,
     SPLIT_WHOLE, true, false},
    {DM_FS4, "fs4", "Floyd-Steinberg 4", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_fs4, nullptr, dither_fs4, nullptr,
     SPLIT_PASSES, true, false},
    {DM_FS2, "fs2", "Floyd-Steinberg 2", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_fs2, nullptr, dither_fs2, nullptr,
     SPLIT_PASSES, true, false},
    {DM_FS2FAST, "fs2fast", "Floyd-Steinberg fast", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_fs2fast, nullptr, dither_fs2fast, nullptr,
     SPLIT_WHOLE, true, false},
    {DM_2X2, "2x2", "2 x 2", DO_2X2_BLOCK, DF_COLOUR_8BIT,
     init_2x2, finish_2x2, dither_2x2, prepare_2x2_stripes,
     SPLIT_STRIPES, true, false},
    {DM_GRAY, "gray", "Gray", DO_BYTE_PER_PIXEL, DF_GREY_8BIT,
     nullptr, nullptr, dither_gray, nullptr,
     SPLIT_STRIPES, true, false},
    {DM_FULL_COLOUR, "color", "Color", DO_PIXEL_WORD, DF_FULL_COLOUR,
     init_full_colour, nullptr, dither_full_colour, prepare_full_colour_stripes,
     SPLIT_STRIPES, true, false},
    {DM_NONE, nullptr, nullptr, DO_NOTHING, DF_NO_WINDOW,
     nullptr, nullptr, nullptr, nullptr,
     SPLIT_WHOLE, false, false},
    {DM_ORDERED, "ordered", "Ordered", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     init_ordered, nullptr, dither_ordered, prepare_ordered_stripes,
     SPLIT_STRIPES, true, false},
    {DM_MONO, "mono", "Mono", DO_BIT_PER_PIXEL, DF_BITMAP,
     nullptr, nullptr, dither_mono, nullptr,
     SPLIT_WHOLE, true, false},
    {DM_THRESHOLD, "threshold", "Threshold", DO_BIT_PER_PIXEL, DF_BITMAP,
     nullptr, nullptr, dither_threshold, nullptr,
     SPLIT_STRIPES, true, false},
    {DM_ORDERED2, "ordered2", "Ordered 2", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     nullptr, init_ordered2, dither_ordered2, prepare_ordered2_stripes,
     SPLIT_STRIPES, true, false},
    {DM_MBORDERED, "mbordered", "MBordered", DO_BYTE_PER_PIXEL, DF_COLOUR_8BIT,
     nullptr, init_mbordered, dither_mbordered, prepare_mbordered,
     SPLIT_STRIPES, false, true},
};
static_assert(DM_COUNT == 14, "a row per mode");

// DM_NONE has no entry, so the search below never hands strcmp a null word.
const DitherWord dither_words[DITHER_WORD_COUNT] = {
    {"2x2", "2 x 2", DM_2X2},
    {"gray", "Gray", DM_GRAY},
    {"color", "Color", DM_FULL_COLOUR},
    {"mono", "Mono", DM_MONO},
    {"threshold", "Threshold", DM_THRESHOLD},
    {"hybrid", "Hybrid", DM_HYBRID},
    {"hybrid2", "Hybrid 2", DM_HYBRID2},
    {"ordered", "Ordered", DM_ORDERED},
    {"ordered2", "Ordered 2", DM_ORDERED2},
    {"mbordered", "MBordered", DM_MBORDERED},
    {"fs2", "Floyd-Steinberg 2", DM_FS2},
    {"fs4", "Floyd-Steinberg 4", DM_FS4},
    {"fs2fast", "Floyd-Steinberg fast", DM_FS2FAST},
};

bool allocate_mbordered_flags(int count, unsigned char fill) {
  delete[] mbordered_flags;
  // Cleared before the allocation, so a failure leaves null and 0 rather than a freed pointer with
  // a stale count.
  mbordered_flags = nullptr;
  mbordered_flag_count = 0;
  if (count <= 0) return true;
  mbordered_flags = new (std::nothrow) unsigned char[static_cast<std::size_t>(count)];
  if (mbordered_flags == nullptr) return false;
  std::memset(mbordered_flags, fill, static_cast<std::size_t>(count));
  // Set last, so a nonzero count implies a filled array.
  mbordered_flag_count = count;
  return true;
}

int dither_word_position(const char* word) {
  if (word == nullptr) return -1;
  for (int i = 0; i < DITHER_WORD_COUNT; i++)
    if (std::strcmp(dither_words[i].word, word) == 0) return i;
  return -1;
}

int dither_mode_for_word(const char* word) {
  const int position = dither_word_position(word);
  return position < 0 ? -1 : dither_words[position].mode;
}

std::vector<const char*> dither_chooser_labels() {
  std::vector<const char*> labels;
  for (const DitherWord& w : dither_words) labels.push_back(w.label);
  return labels;
}
