// Damaged headers: streams with bytes overwritten at random in their header
// region go through the start check, playing and the index's seeks and scans
// without touching memory outside the buffers (run under the sanitizers with
// -DSANITIZE=ON) and without endless loops.
#include <gtest/gtest.h>

#include <random>

#include "long_streams.h"
#include "stream_harness.h"

namespace {

TEST(DamagedHeaders, StartCheckPlayAndSeeksStayInBounds) {
  const std::vector<std::uint8_t> clean = read_file(std::string(TEST_DATA_DIR) + "/opengop.m1v");
  ASSERT_GT(clean.size(), 4000u);
  std::mt19937 rng(11);
  int accepted = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> bytes = clean;
    // Damage near start codes (where the headers are) and anywhere.
    for (int n = 0; n < 12; ++n) {
      std::size_t at = rng() % bytes.size();
      if (n % 2 == 0) {
        for (std::size_t i = at; i + 3 < bytes.size(); ++i)
          if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            at = i + 3 + rng() % 12;
            break;
          }
      }
      if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(rng());
    }
    if (round % 5 == 0) bytes.resize(rng() % bytes.size());  // cut anywhere
    StreamHarness h(bytes, round % 3 == 0 ? 64 : STREAM_BUFFER_BYTES);
    position_index.backward_chunk_bytes = round % 4 == 0 ? 20 : 0;
    if (check_stream_start(h.stream) != 1) continue;
    ++accepted;
    ASSERT_GT(h.stream->horizontal_size, 0u);
    ASSERT_GT(h.stream->vertical_size, 0u);
    h.create_ring();
    pass_direction = INDEX_FROM_START;
    int passes = 0;
    if (pass_picture(h.stream) == 1) {
      pass_direction = INDEX_FORWARD;
      while (passes < 40 && pass_picture(h.stream) == 1) ++passes;
    }
    pass_direction = INDEX_BACKWARD;
    for (int n = 0; n < 3; ++n) {
      const int m = step_backward(0, h.stream, n == 0);
      ASSERT_TRUE(m == INDEX_MOVED || m == INDEX_AT_START || m == INDEX_FAILED) << m;
      if (m != INDEX_MOVED) break;
      pass_picture(h.stream);
    }
    pass_direction = INDEX_FORWARD;
    for (int n = 0; n < 3; ++n) {
      const int m = step_forward(0, h.stream);
      ASSERT_TRUE(m == INDEX_MOVED || m == INDEX_AT_END || m == INDEX_FAILED) << m;
      if (m != INDEX_MOVED) break;
      pass_picture(h.stream);
    }
    pass_direction = INDEX_FROM_START;
    ASSERT_EQ(restart_stream(h.stream), INDEX_MOVED);
    pass_picture(h.stream);
    EXPECT_GE(position_index.index_cursor, 0);
    EXPECT_LT(position_index.index_cursor, INDEX_SIZE);
    EXPECT_LE(position_index.entries_behind, INDEX_SIZE - 1);
    EXPECT_LE(position_index.entries_ahead, INDEX_SIZE - 1);
  }
  EXPECT_GT(accepted, 50);  // most damaged streams still start
}

}  // namespace
