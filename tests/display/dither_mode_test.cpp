/*
 * Checks that the word list, the table indexed by mode and the word lookup agree with each other.
 * The first test looks words up; the second walks the list and follows each mode back into the
 * table, so a change to one must be matched in the others.
 */
#include "display/dither_mode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(DitherModeTable, WordsMapToTheirModes) {
  struct Case { const char* word; int mode; } cases[] = {
      {"ordered", DM_ORDERED}, {"mono", DM_MONO}, {"color", DM_FULL_COLOUR},
      {"2x2", DM_2X2}, {"ordered2", DM_ORDERED2}, {"fs2fast", DM_FS2FAST},
      {"hybrid2", DM_HYBRID2}, {"gray", DM_GRAY}, {"mbordered", DM_MBORDERED},
      {"threshold", DM_THRESHOLD}, {"hybrid", DM_HYBRID}, {"fs2", DM_FS2}, {"fs4", DM_FS4},
      // labels and other letter cases are not words
      {"Color", -1}, {"2 x 2", -1}, {"ORDERED", -1}, {"Ordered2", -1},
      {"", -1}, {"fs", -1}, {"fs44", -1}};
  for (const Case& c : cases) EXPECT_EQ(dither_mode_for_word(c.word), c.mode) << c.word;
  // A null word must give -1 like an unknown one, not be read.
  EXPECT_EQ(dither_mode_for_word(nullptr), -1);
}

TEST(DitherModeTable, WordListOrderAndDistinctModes) {
  // A chooser button's position is its index into the list: the whole list
  // in its fixed order, words and labels.
  std::string words, labels;
  for (const DitherWord& w : dither_words) {
    words += std::string(w.word) + "|";
    labels += std::string(w.label) + "|";
  }
  EXPECT_EQ(words, "2x2|gray|color|mono|threshold|hybrid|hybrid2|ordered|ordered2|mbordered|fs2|fs4|fs2fast|");
  EXPECT_EQ(labels,
            "2 x 2|Gray|Color|Mono|Threshold|Hybrid|Hybrid 2|Ordered|Ordered 2|MBordered|"
            "Floyd-Steinberg 2|Floyd-Steinberg 4|Floyd-Steinberg fast|");
  // Counting from zero, 2x2 is 0 and ordered is 7.
  EXPECT_EQ(dither_mode_for_word(dither_words[7].word), DM_ORDERED);
  std::set<int> modes;
  for (const DitherWord& w : dither_words) {
    modes.insert(w.mode);
    EXPECT_NE(w.mode, DM_NONE);
    EXPECT_STREQ(dither_mode_table[w.mode].word, w.word);
    EXPECT_STREQ(dither_mode_table[w.mode].label, w.label);
  }
  // The set drops duplicates, so 13 entries for 13 words means no two words share a mode.
  EXPECT_EQ(modes.size(), 13u);
  // The lookups by w.mode above rely on this: row m describes mode m.
  for (int m = 0; m < DM_COUNT; ++m) EXPECT_EQ(dither_mode_table[m].mode, m);
  // Bytes per picture pixel: a 2x2 block of one-byte pixels takes 4.
  EXPECT_EQ(display_bytes_per_pixel(DM_2X2), 4u);
  EXPECT_EQ(display_bytes_per_pixel(DM_FULL_COLOUR), 4u);
  EXPECT_EQ(display_bytes_per_pixel(DM_ORDERED2), 1u);
}
