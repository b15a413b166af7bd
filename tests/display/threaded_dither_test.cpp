// Dithers on the worker pool (stripes of macroblock rows, the diffusion
// dithers' component passes side by side, dithers left running in the
// background beside other ones) write the very bytes of the single-threaded
// dithers, for every mode, on real pictures of a size that does not split
// evenly, and under mbordered flags with copied macroblocks; so does the
// TrueColor conversion pass in bands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dither_support.h"
#include "display/palette_pixels.h"
#include "workers/worker_pool.h"

namespace {

// Every picture split, however small.
struct SplitEverything : ::testing::Environment {
  void SetUp() override { split_min_pixels = 0; }
};
const auto* const split_everything = ::testing::AddGlobalTestEnvironment(new SplitEverything);

// Worker counts to hold against one: fewer stripes than workers (8 on 15
// macroblock rows), uneven stripes, two workers for three passes.
constexpr int WORKER_COUNTS[] = {2, 3, 8};

TEST(ThreadedDither, EveryModeWritesTheSingleThreadedBytes) {
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 3);
  ASSERT_EQ(pictures.size(), 3u);
  for (const DitherWord& w : dither_words) {
    set_worker_count(1);
    init_headless(w.mode);
    allocate_mbordered_flags(0, 0);
    std::vector<std::vector<unsigned char>> expected;
    for (const TestPicture& p : pictures) expected.push_back(dither(p));
    for (int workers : WORKER_COUNTS) {
      set_worker_count(workers);
      for (std::size_t k = 0; k < pictures.size(); ++k)
        EXPECT_EQ(dither(pictures[k]), expected[k])
            << w.word << ", picture " << k << ", " << workers << " workers";
    }
  }
  set_worker_count(1);
}

TEST(ThreadedDither, DithersInTheBackgroundWriteTheSingleThreadedBytes) {
  // Three pictures left running (the third waits for the first), one dither
  // on the caller while two run, and a buffer dithered again while its
  // first dither may still run: the buffers of the same calls on one thread
  // (mono carries its edge errors from picture to picture, in call order).
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 3);
  ASSERT_EQ(pictures.size(), 3u);
  auto run_calls = [&] {
    allocate_mbordered_flags(0, 0);
    const std::size_t bytes = display_bytes_per_pixel(dither_mode) * pictures[0].luma.size();
    std::vector<std::vector<unsigned char>> out(4, std::vector<unsigned char>(bytes));
    auto start = [&](int k, int buffer, bool background) {
      const TestPicture& p = pictures[k];
      (background ? dither_picture_in_background : dither_picture)(
          p.luma.data(), p.cb.data(), p.cr.data(), out[buffer].data(), p.rows, p.cols);
    };
    start(2, 0, true);  // replaced below, before it is read
    start(0, 0, true);
    start(1, 1, true);
    start(2, 3, false);
    start(2, 2, true);
    settle_dithers(out[0].data());
    std::vector<unsigned char> first = out[0];
    settle_dithers(nullptr);
    out.push_back(first);
    return out;
  };
  for (const DitherWord& w : dither_words) {
    set_worker_count(1);
    init_headless(w.mode);
    const std::vector<std::vector<unsigned char>> expected = run_calls();
    EXPECT_EQ(expected[3], expected[2]) << w.word;
    for (int workers : {3}) {
      set_worker_count(workers);
      init_headless(w.mode);
      const std::vector<std::vector<unsigned char>> out = run_calls();
      for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(out[k], expected[k]) << w.word << ", buffer " << k << ", " << workers
                                       << " workers";
    }
  }
  set_worker_count(1);
}

TEST(ThreadedDither, MborderedStripesKeepTheFlagsOfTheirRows) {
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 1);
  ASSERT_EQ(pictures.size(), 1u);
  const TestPicture& p = pictures[0];
  const int mb_count = (352 / 16) * (240 / 16);
  set_worker_count(1);
  init_headless(DM_MBORDERED);
  // A pattern of copied macroblocks that differs from row to row.
  auto set_flags = [&] {
    allocate_mbordered_flags(mb_count, 1);
    for (int i = 0; i < mb_count; ++i) mbordered_flags[i] = (i * 7 / 3) % 4 != 0;
  };
  set_flags();
  const std::vector<unsigned char> expected = dither(p, 0x5A);
  int copied = 0;
  for (int i = 0; i < mb_count; ++i) copied += !mbordered_flags[i];
  ASSERT_GT(copied, 0);
  for (int workers : WORKER_COUNTS) {
    set_worker_count(workers);
    set_flags();
    EXPECT_EQ(dither(p, 0x5A), expected) << workers << " workers";
  }
  set_worker_count(1);
}

TEST(ThreadedDither, PicturesOfOneOrTwoMacroblockRows) {
  // Too few rows to split (one) or exactly two stripes / bands.
  for (int rows : {16, 32}) {
    TestPicture p = TestPicture::uniform(rows, 64, 0, 0, 0);
    for (std::size_t i = 0; i < p.luma.size(); ++i) p.luma[i] = static_cast<unsigned char>(i * 37 + i / 64);
    for (std::size_t i = 0; i < p.cb.size(); ++i) {
      p.cb[i] = static_cast<unsigned char>(i * 11);
      p.cr[i] = static_cast<unsigned char>(255 - i * 5);
    }
    for (const DitherWord& w : dither_words) {
      set_worker_count(1);
      init_headless(w.mode);
      allocate_mbordered_flags(0, 0);
      const std::vector<unsigned char> expected = dither(p);
      set_worker_count(3);
      EXPECT_EQ(dither(p), expected) << w.word << ", " << rows << " rows";
    }
  }
  set_worker_count(1);
}

// The TrueColor screens' conversion pass in bands on the workers: the pixels
// of one pass.
TEST(ThreadedDither, PaletteConversionInBandsConvertsLikeOnePass) {
  PaletteColour colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(~i)};
  PalettePixels t;
  build_palette_pixels(&t, colours, 256, 0xff0000, 0xff00, 0xff, 0xff000000u, 4, false);
  const int width = 48, rows = 72;  // four full bands and a half one
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * rows);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13 + i / 48);
  const std::size_t stride = width * 4 + 8;
  std::vector<std::uint8_t> one(stride * rows, 0xee), split(stride * rows, 0xee);
  convert_palette_rows(t, source.data(), width, one.data(), stride, width, 0, rows);
  set_worker_count(3);
  convert_palette_picture(t, source.data(), width, split.data(), stride, width, rows);
  set_worker_count(1);
  EXPECT_EQ(split, one);
}

}  // namespace
