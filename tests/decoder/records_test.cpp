// The stream and picture records: creation, clipping table, default
// matrices, display buffer sizes, reference rotation and display order.
#include <gtest/gtest.h>

#include <cstring>

#include "stream_harness.h"

namespace {

TEST(Records, ClippingTableClampsItsWholeRange) {
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  struct Case {
    int v, clipped;
  } cases[] = {{-384, 0}, {-1, 0}, {0, 0}, {1, 1}, {128, 128}, {255, 255}, {256, 255}, {639, 255}};
  for (const Case& c : cases) EXPECT_EQ(clip_table[c.v], c.clipped) << c.v;
  for (int v = CLIP_LOW; v <= CLIP_HIGH; ++v)
    ASSERT_EQ(clip_table[v], v < 0 ? 0 : v > 255 ? 255 : v) << v;
  destroy_stream(s);
}

TEST(Records, NewStreamHasDefaultsAndAnEmptyBuffer) {
  EXPECT_EQ(create_stream(0), nullptr);
  EXPECT_EQ(create_stream(3), nullptr);
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 20999);
  EXPECT_EQ(s->words_left, 0);
  EXPECT_EQ(s->bit_offset, 0u);
  EXPECT_EQ(s->word_ptr, s->buf_start);
  EXPECT_EQ(s->intra_matrix[0], 8);
  EXPECT_EQ(s->intra_matrix[7], 34);   // row 0, column 7
  EXPECT_EQ(s->intra_matrix[56], 27);  // row 7, column 0
  EXPECT_EQ(s->intra_matrix[63], 83);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s->non_intra_matrix[i], 16);
  EXPECT_EQ(s->seq_ext_data, nullptr);
  EXPECT_EQ(s->slice.slice_extra, nullptr);
  for (PictureBuffer* p : s->ring) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(s->past, nullptr);
  EXPECT_EQ(s->future, nullptr);
  EXPECT_EQ(s->current, nullptr);
  destroy_stream(s);
}

// The display buffer is as large as the display's allocator asks for (one
// byte per pixel without one), and fit_display_buffers grows it when the
// display asks for more.
std::size_t asked_bytes_per_pixel = 1;
std::size_t asked() { return asked_bytes_per_pixel; }

TEST(Records, DisplayBufferSizeFollowsTheAllocator) {
  const DisplayBufferAllocator saved = decoder_setup.display_buffers;
  const struct {
    bool allocator;
    std::size_t bytes_per_pixel;
  } cases[] = {{false, 1}, {true, 1}, {true, 4}};
  for (const auto& c : cases) {
    decoder_setup.display_buffers = {c.allocator ? asked : nullptr, nullptr, nullptr};
    asked_bytes_per_pixel = c.bytes_per_pixel;
    PictureBuffer* p = create_picture(48, 32);
    EXPECT_EQ(p->display_size, 48u * 32u * c.bytes_per_pixel) << c.bytes_per_pixel;
    EXPECT_EQ(p->lock, 0);
    EXPECT_EQ(p->width, 48);
    EXPECT_EQ(p->height, 32);
    // The planes are usable over their whole size (AddressSanitizer checks).
    std::memset(p->luma, 1, 48 * 32);
    std::memset(p->cb, 2, 24 * 16);
    std::memset(p->cr, 3, 24 * 16);
    std::memset(p->display, 4, p->display_size);
    destroy_picture(p);
  }
  decoder_setup.display_buffers = {asked, nullptr, nullptr};
  asked_bytes_per_pixel = 1;
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  s->ring[0] = create_picture(32, 16);
  asked_bytes_per_pixel = 4;
  fit_display_buffers(s);
  EXPECT_EQ(s->ring[0]->display_size, 32u * 16u * 4u);
  std::memset(s->ring[0]->display, 4, s->ring[0]->display_size);
  asked_bytes_per_pixel = 1;
  fit_display_buffers(s);  // never shrinks
  EXPECT_EQ(s->ring[0]->display_size, 32u * 16u * 4u);
  destroy_stream(s);
  decoder_setup.display_buffers = saved;
}

// Decodes a sequence of picture types through the ring: each picture takes the
// first free slot, update_references runs when it is finished, and the picture
// named `current` afterwards is the one shown. Returns the decode-order number
// of each shown picture.
std::vector<int> shown_order(DecoderStream* s, const std::vector<int>& types) {
  std::vector<int> shown;
  for (std::size_t n = 0; n < types.size(); ++n) {
    s->current = free_ring_picture(s);
    s->current->time_stamp = static_cast<int>(n);
    s->picture_type = types[n];
    update_references(s, REF_PICTURE_FINISHED);
    shown.push_back(s->current->time_stamp);
    int locked = 0;
    for (PictureBuffer* p : s->ring) locked += p->lock != 0;
    EXPECT_LE(locked, 2);
  }
  return shown;
}

TEST(Records, ReferenceRotationGivesDisplayOrder) {
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  for (PictureBuffer*& p : s->ring) p = create_picture(16, 16);
  // Decode order I0 P1 B2 B3 P4 B5 B6 P7: shown I0 I0 B2 B3 P1 B5 B6 P4.
  EXPECT_EQ(shown_order(s, {I_TYPE, P_TYPE, B_TYPE, B_TYPE, P_TYPE, B_TYPE, B_TYPE, P_TYPE}),
            (std::vector<int>{0, 0, 2, 3, 1, 5, 6, 4}));
  EXPECT_EQ(s->past->time_stamp, 4);
  EXPECT_EQ(s->past->lock, LOCK_PAST);
  EXPECT_EQ(s->future->time_stamp, 7);
  EXPECT_EQ(s->future->lock, LOCK_FUTURE);
  // A reset frees every picture and forgets both references; the next I
  // picture is again shown at once.
  update_references(s, REF_RESET);
  for (PictureBuffer* p : s->ring) EXPECT_EQ(p->lock, 0);
  EXPECT_EQ(s->past, nullptr);
  EXPECT_EQ(s->future, nullptr);
  EXPECT_EQ(shown_order(s, {I_TYPE, B_TYPE, I_TYPE, D_TYPE}), (std::vector<int>{0, 1, 0, 3}));
  destroy_stream(s);
}

TEST(RecordsDeathTest, FullRingIsFatal) {
  EXPECT_EXIT(
      {
        DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
        for (PictureBuffer*& p : s->ring) {
          p = create_picture(16, 16);
          p->lock = LOCK_PAST;
        }
        free_ring_picture(s);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Fatal error. Ring buffer full.");
}

TEST(RecordsDeathTest, AllocationFailureEndsThroughTheExitHook) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on an impossible allocation before malloc returns";
#endif
  EXPECT_EXIT(
      {
        decoder_setup.exits.fatal = [](const char* message) {
          std::fprintf(stderr, "hooked: %s\n", message);
          std::exit(3);
        };
        (void)decoder_malloc(static_cast<std::size_t>(-1) / 2);
        std::exit(0);
      },
      testing::ExitedWithCode(3), "hooked: Out of memory.");
}

}  // namespace
