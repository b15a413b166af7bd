// Long runs in one process: a small stream looped a thousand times through
// the player's loop path, and a thousand dither initialisations across all
// thirteen modes. The heap in use after the thousandth round equals the heap
// after the first rounds (no growth); leaks at exit are LeakSanitizer's to
// report in the sanitizer run of the suite.
#include <gtest/gtest.h>
#include <malloc.h>

#include <vector>

#include "tests/robustness/robust_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_measurable = false;  // the sanitizer's allocator keeps its own books
#else
constexpr bool heap_measurable = true;
#endif

std::size_t heap_in_use() { return mallinfo2().uordblks; }

Bytes tiny_stream() {
  std::ifstream in(std::string(SOURCE_DIR) + "/fuzz/seeds/tiny-ipb.m1v", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(LongRun, ThousandLoopsOfASmallStream) {
  const Bytes bytes = tiny_stream();
  ASSERT_GT(bytes.size(), 100u);
  dither_mode = DM_ORDERED2;
  FuzzStream fs(bytes.data(), bytes.size(), STREAM_BUFFER_BYTES);
  ASSERT_TRUE(fs.start());
  init_dither();
  robust_detail::completed_pictures = 0;
  picture_sink.dither = robust_detail::count_picture;
  picture_sink.show = nullptr;
  const std::vector<ScriptCommand> play = {{MODE_PLAYING, 0}};

  // Each pass: the first picture, then to the end and round again `loops` times.
  ASSERT_EQ(run_index_script(fs.stream, play, 9), 0);
  const long per_ten = robust_detail::completed_pictures;
  const std::size_t heap_after_ten = heap_in_use();
  ASSERT_EQ(run_index_script(fs.stream, play, 990), 0);
  const std::size_t heap_after_thousand = heap_in_use();
  picture_sink.dither = nullptr;

  // Every loop decodes the same pictures.
  EXPECT_GT(per_ten, 10);
  EXPECT_EQ(robust_detail::completed_pictures, per_ten * 100);
  if (heap_measurable) {
    EXPECT_EQ(heap_after_thousand, heap_after_ten);
  }
}

TEST(LongRun, ThousandDitherInitialisations) {
  constexpr int rows = 32, cols = 48;
  std::vector<unsigned char> luma(rows * cols), cb(rows * cols / 4), cr(rows * cols / 4);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<unsigned char>(i * 3);
    cr[i] = static_cast<unsigned char>(255 - i * 5);
  }
  std::vector<unsigned char> display(4 * rows * cols);
  std::size_t heap_after_first_cycle = 0;
  constexpr int cycles = 77;  // 77 x 13 = 1001 initialisations
  for (int k = 0; k < cycles; ++k) {
    for (const DitherWord& w : dither_words) {
      dither_mode = w.mode;
      init_dither();
      dither_picture(luma.data(), cb.data(), cr.data(), display.data(), rows, cols);
    }
    if (k == 0) heap_after_first_cycle = heap_in_use();
  }
  if (heap_measurable) {
    EXPECT_EQ(heap_in_use(), heap_after_first_cycle);
  }
  dither_mode = DM_NONE;
  init_dither();
  allocate_mbordered_flags(0, 0);
}

}  // namespace
