// Sequence, group and picture headers on synthetic streams and fixtures; the
// stream start check; the sequence-end bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "stream_builder.h"
#include "stream_harness.h"

namespace {

std::uint8_t scan_values[64], scan_values2[64];
struct Init {
  Init() {
    for (int i = 0; i < 64; ++i) scan_values[i] = static_cast<std::uint8_t>(i + 1);
    for (int i = 0; i < 64; ++i) scan_values2[i] = static_cast<std::uint8_t>(100 + i);
  }
} init;

TEST(SequenceHeader, FieldsAndMatricesInZigzagOrderThenDefaultsAgain) {
  BitWriter w;
  SequenceFields f;
  f.width = 352;
  f.height = 241;
  f.aspect = 12;
  f.rate = 5;
  f.bit_rate = 0x3FFFF;
  f.vbv = 1023;
  f.constrained = 1;
  f.intra = scan_values;
  f.non_intra = scan_values2;
  write_sequence_header(w, f);
  write_sequence_header(w, SequenceFields{352, 241});
  w.start_code(0xB8);
  StreamHarness h(w.finish());
  DecoderStream* s = h.stream;

  ASSERT_EQ(parse_sequence_header(s), 1);
  EXPECT_EQ(s->horizontal_size, 352u);
  EXPECT_EQ(s->vertical_size, 241u);
  EXPECT_EQ(s->mb_width, 22);
  EXPECT_EQ(s->mb_height, 16);
  EXPECT_EQ(s->aspect_ratio, 12);
  EXPECT_EQ(s->picture_rate, 5);
  EXPECT_EQ(s->bit_rate, 0x3FFFFu);
  EXPECT_EQ(s->vbv_buffer_size, 1023u);
  EXPECT_EQ(s->constrained, 1);
  // Scan index i carries i + 1: scan 1 is row 0 column 1, scan 2 row 1
  // column 0, scan 3 row 2 column 0, scan 63 row 7 column 7.
  EXPECT_EQ(s->intra_matrix[1], 2);
  EXPECT_EQ(s->intra_matrix[8], 3);
  EXPECT_EQ(s->intra_matrix[16], 4);
  EXPECT_EQ(s->intra_matrix[63], 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(s->intra_matrix[zigzag_row_major[i]], i + 1);
    EXPECT_EQ(s->non_intra_matrix[zigzag_row_major[i]], 100 + i);
  }
  EXPECT_EQ(peek_bits(32), SEQ_START_CODE);

  ASSERT_EQ(parse_sequence_header(s), 1);
  EXPECT_EQ(std::memcmp(s->intra_matrix, default_intra_matrix, 64), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s->non_intra_matrix[i], 16);
  EXPECT_EQ(s->constrained, 0);
  EXPECT_EQ(peek_bits(32), GOP_START_CODE);
}

// The zigzag table is a permutation that walks anti-diagonals.
TEST(SequenceHeader, ZigzagTableIsAPermutationAlongAntiDiagonals) {
  bool seen[64] = {};
  int previous_diagonal = 0;
  for (int i = 0; i < 64; ++i) {
    const int p = zigzag_row_major[i];
    ASSERT_FALSE(seen[p]);
    seen[p] = true;
    const int diagonal = p / 8 + p % 8;
    EXPECT_TRUE(diagonal == previous_diagonal || diagonal == previous_diagonal + 1) << i;
    previous_diagonal = diagonal;
  }
}

TEST(SequenceHeader, ExtensionThenUserDataAreKeptUserThenExtensionLeavesTheExtension) {
  {
    BitWriter w;
    write_sequence_header(w);
    w.start_code(0xB5).byte(0x11).byte(0x22);
    w.start_code(0xB2).byte('h').byte('i').byte('!');
    w.start_code(0xB8);
    StreamHarness h(w.finish());
    parse_sequence_header(h.stream);
    ASSERT_NE(h.stream->seq_ext_data, nullptr);
    ASSERT_EQ(h.stream->seq_ext_data->size, 2u);
    EXPECT_EQ(h.stream->seq_ext_data->bytes[1], 0x22);
    ASSERT_NE(h.stream->seq_user_data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.stream->seq_user_data->bytes), 3), "hi!");
    EXPECT_EQ(peek_bits(32), GOP_START_CODE);
  }
  {
    BitWriter w;
    write_sequence_header(w);
    w.start_code(0xB2).byte(0x33);
    w.start_code(0xB5).byte(0x44);
    StreamHarness h(w.finish());
    parse_sequence_header(h.stream);
    EXPECT_EQ(h.stream->seq_ext_data, nullptr);
    ASSERT_NE(h.stream->seq_user_data, nullptr);
    EXPECT_EQ(h.stream->seq_user_data->size, 1u);
    EXPECT_EQ(peek_bits(32), EXT_START_CODE);
  }
}

// ISO/IEC 13818-2: a sequence extension right after the sequence header
// makes the stream MPEG-2; its sizes and rates complete the header's, and
// extensions and user data follow in any order.
TEST(Mpeg2Headers, SequenceExtensionsAndUserDataInAnyOrder) {
  BitWriter w;
  SequenceFields f;
  f.width = 0x040;
  f.height = 48;
  f.bit_rate = 5;
  f.vbv = 7;
  write_sequence_header(w, f);
  SequenceExtensionFields e;
  e.horizontal_extension = 1;  // 4096 + 64
  e.progressive = 0;
  e.bit_rate_extension = 3;
  e.vbv_extension = 2;
  e.low_delay = 1;
  e.rate_n = 1;
  e.rate_d = 0;
  write_sequence_extension(w, e);
  w.start_code(0xB2).byte('a').byte('b');
  write_sequence_display_extension(w, 4000, 44, 5);
  w.start_code(0xB8);
  StreamHarness h(w.finish());
  DecoderStream* s = h.stream;
  ASSERT_EQ(parse_sequence_header(s), 1);
  EXPECT_EQ(peek_bits(32), GOP_START_CODE);
  EXPECT_EQ(sequence_is_mpeg2(s), 1);
  EXPECT_EQ(s->horizontal_size, 4160u);
  EXPECT_EQ(s->vertical_size, 48u);
  EXPECT_EQ(s->mb_width, 260);
  EXPECT_EQ(s->mb_height, 4);  // interlaced: whole pairs of fields of macroblocks
  const SequenceExtension& x = s->sequence_extension;
  EXPECT_EQ(x.profile_and_level, 0x48);
  EXPECT_EQ(x.progressive_sequence, 0);
  EXPECT_EQ(x.chroma_format, CHROMA_420);
  EXPECT_EQ(x.bit_rate_extension, 3);
  EXPECT_EQ(x.vbv_buffer_size_extension, 2);
  EXPECT_EQ(x.low_delay, 1);
  EXPECT_EQ(x.frame_rate_extension_n, 1);
  EXPECT_EQ(x.frame_rate_extension_d, 0);
  EXPECT_EQ(x.display_present, 1);
  EXPECT_EQ(x.video_format, 5);
  EXPECT_EQ(x.colour_description, 1);
  EXPECT_EQ(x.matrix_coefficients, 5);
  EXPECT_EQ(x.display_horizontal_size, 4000);
  EXPECT_EQ(x.display_vertical_size, 44);
  ASSERT_NE(s->seq_user_data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->seq_user_data->bytes), 2), "ab");
}

// The picture coding extension's fields, read anew with each picture; a
// quant matrix extension loads matrices in zigzag order whatever the scan,
// and they hold until the next sequence header.
TEST(Mpeg2Headers, PictureCodingAndQuantMatrixExtensions) {
  BitWriter w;
  write_sequence_header(w);
  write_sequence_extension(w);
  write_group_header(w);
  write_picture_header(w, 1);
  w.start_code(0xB2).byte(1);
  PictureCodingFields p;
  p.f_code[0][0] = 3;
  p.f_code[0][1] = 4;
  p.dc_precision = 2;
  p.top_field_first = 1;
  p.frame_pred_frame_dct = 0;
  p.concealment = 1;
  p.q_scale_type = 1;
  p.intra_vlc = 1;
  p.alternate_scan = 1;
  p.repeat_first_field = 1;
  p.progressive_frame = 0;
  write_picture_coding_extension(w, p);
  write_quant_matrix_extension(w, scan_values, nullptr);
  write_dummy_slice(w);
  write_picture_header(w, 1);
  write_picture_coding_extension(w);
  write_dummy_slice(w);
  write_sequence_header(w);
  write_sequence_extension(w);
  w.start_code(0xB7);
  StreamHarness h(w.finish());
  DecoderStream* s = h.stream;
  ASSERT_EQ(start_decoder_run(s), RUN_STARTED);
  h.create_ring();
  load_cursor(s);
  ASSERT_EQ(parse_picture_header(s, 0), PICTURE_ACCEPTED);
  const PictureCodingExtension& x = s->picture_coding;
  EXPECT_EQ(x.f_code[0][0], 3);
  EXPECT_EQ(x.f_code[0][1], 4);
  EXPECT_EQ(x.f_code[1][0], 15);
  EXPECT_EQ(x.intra_dc_precision, 2);
  EXPECT_EQ(x.picture_structure, FRAME_PICTURE);
  EXPECT_EQ(x.top_field_first, 1);
  EXPECT_EQ(x.frame_pred_frame_dct, 0);
  EXPECT_EQ(x.concealment_motion_vectors, 1);
  EXPECT_EQ(x.q_scale_type, 1);
  EXPECT_EQ(x.intra_vlc_format, 1);
  EXPECT_EQ(x.alternate_scan, 1);
  EXPECT_EQ(x.repeat_first_field, 1);
  EXPECT_EQ(x.progressive_frame, 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(s->intra_matrix[zigzag_row_major[i]], i + 1);
    EXPECT_EQ(s->non_intra_matrix[i], DEFAULT_NON_INTRA_VALUE);
  }
  EXPECT_TRUE(is_slice_start_code(peek_bits(32)));
  skip_word();
  seek_start_code();
  ASSERT_EQ(parse_picture_header(s, 0), PICTURE_ACCEPTED);
  EXPECT_EQ(s->picture_coding.alternate_scan, 0);
  EXPECT_EQ(s->picture_coding.progressive_frame, 1);
  EXPECT_EQ(s->intra_matrix[1], 2);  // still the extension's
  skip_word();
  seek_start_code();
  ASSERT_EQ(parse_sequence_header(s), 1);
  EXPECT_EQ(std::memcmp(s->intra_matrix, default_intra_matrix, 64), 0);
}

// What is not decoded is refused at the start, with the reason the programs
// print; 4:2:0 frame pictures start.
TEST(Mpeg2Headers, RefusalsAtTheStart) {
  struct Case {
    const char* name;
    SequenceExtensionFields extension;
    bool scalable;
    unsigned structure;
    const char* reason;  // nullptr: started
  };
  SequenceExtensionFields main_420, chroma_422, chroma_444, multiview;
  chroma_422.chroma = 2;
  chroma_444.chroma = 3;
  multiview.profile_and_level = 0x8D;
  const Case cases[] = {
      {"4:2:0 frames", main_420, false, 3, nullptr},
      {"4:2:2", chroma_422, false, 3, "4:2:2 video is not supported"},
      {"4:4:4", chroma_444, false, 3, "4:4:4 video is not supported"},
      {"multiview", multiview, false, 3, "multiview video is not supported"},
      {"scalable", main_420, true, 3, "scalable video is not supported"},
      {"top field first", main_420, false, 1, "MPEG-2 field pictures are not supported"},
      {"bottom field first", main_420, false, 2, "MPEG-2 field pictures are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    write_sequence_header(w);
    write_sequence_extension(w, c.extension);
    if (c.scalable) w.start_code(0xB5).bits(5, 4).bits(0, 2).bits(0, 4).align();
    write_group_header(w);
    write_picture_header(w, 1);
    PictureCodingFields p;
    p.structure = c.structure;
    write_picture_coding_extension(w, p);
    write_dummy_slice(w);
    w.start_code(0xB7);
    StreamHarness h(w.finish());
    if (c.reason == nullptr) {
      EXPECT_EQ(start_decoder_run(h.stream), RUN_STARTED);
      EXPECT_EQ(mpeg2_refusal(h.stream), nullptr);
    } else {
      EXPECT_EQ(start_decoder_run(h.stream), RUN_REFUSED);
      ASSERT_NE(mpeg2_refusal(h.stream), nullptr);
      EXPECT_STREQ(mpeg2_refusal(h.stream), c.reason);
    }
  }
}

TEST(GroupHeader, TimeCodeAndFlags) {
  BitWriter w;
  write_group_header(w, /*closed=*/0, /*broken=*/1, 23, 59, 58, 29, /*drop=*/1);
  w.start_code(0x00);
  StreamHarness h(w.finish());
  DecoderStream* s = h.stream;
  ASSERT_EQ(parse_group_header(s), 1);
  EXPECT_EQ(s->drop_frame, 1);
  EXPECT_EQ(s->tc_hours, 23);
  EXPECT_EQ(s->tc_minutes, 59);
  EXPECT_EQ(s->tc_seconds, 58);
  EXPECT_EQ(s->tc_pictures, 29);
  EXPECT_EQ(s->closed_gop, 0);
  EXPECT_EQ(s->broken_link, 1);
  EXPECT_EQ(peek_bits(32), PICTURE_START_CODE);
}

class PictureHeader : public testing::Test {
 protected:
};

TEST_F(PictureHeader, FieldsExtraBytesAndRingSlot) {
  BitWriter w;
  w.start_code(0x00).bits(777, 10).bits(3, 3).bits(0x1234, 16);
  w.bit(1).bits(4, 3);  // full_pel_forward, forward_f_code 4
  w.bit(0).bits(7, 3);  // full_pel_backward, backward_f_code 7
  w.bit(1).byte(0xAB).bit(1).byte(0xCD).bit(0);  // two extra-information bytes
  w.start_code(0xB2).byte(0x99);
  w.start_code(0x01);
  StreamHarness h(w.finish());
  DecoderStream* s = h.stream;
  h.create_ring();
  s->past = s->ring[0];
  s->future = s->ring[3];
  s->ring[0]->lock = LOCK_PAST;
  s->ring[1]->lock = LOCK_PAST;  // stale, still locked
  s->ring[3]->lock = LOCK_FUTURE;
  ASSERT_EQ(parse_picture_header(s, 42), PICTURE_ACCEPTED);
  EXPECT_EQ(s->temporal_ref, 777);
  EXPECT_EQ(s->picture_type, B_TYPE);
  EXPECT_EQ(s->vbv_delay, 0x1234);
  EXPECT_EQ(s->full_pel_forward, 1);
  EXPECT_EQ(s->forward_r_size, 3);
  EXPECT_EQ(s->forward_f, 8);
  EXPECT_EQ(s->full_pel_backward, 0);
  EXPECT_EQ(s->backward_r_size, 6);
  EXPECT_EQ(s->backward_f, 64);
  ASSERT_NE(s->picture_extra, nullptr);
  ASSERT_EQ(s->picture_extra->size, 2u);
  EXPECT_EQ(s->picture_extra->bytes[1], 0xCD);
  ASSERT_NE(s->picture_user_data, nullptr);
  EXPECT_EQ(s->picture_user_data->bytes[0], 0x99);
  EXPECT_EQ(s->current, s->ring[2]);  // the first unlocked slot
  EXPECT_EQ(s->current->time_stamp, 42);
  EXPECT_EQ(s->slice.past_mb_address, -1);
  EXPECT_EQ(peek_bits(32), 0x00000101u);
}

// Which pictures are decoded: P needs a future reference, B both; types 0 and
// 5..7 are not decodable; an f_code of 0 is damage.
TEST_F(PictureHeader, SkipRule) {
  struct Case {
    unsigned type, forward_f_code, backward_f_code;
    bool past, future;
    PictureHeaderResult result;
  } cases[] = {
      {1, 1, 1, false, false, PICTURE_ACCEPTED},
      {4, 1, 1, false, false, PICTURE_ACCEPTED},
      {2, 1, 1, false, false, PICTURE_SKIPPED},
      {2, 1, 1, true, false, PICTURE_SKIPPED},
      {2, 1, 1, false, true, PICTURE_ACCEPTED},
      {3, 1, 1, false, true, PICTURE_SKIPPED},
      {3, 1, 1, true, false, PICTURE_SKIPPED},
      {3, 1, 1, true, true, PICTURE_ACCEPTED},
      {2, 0, 1, false, true, PICTURE_SKIPPED},
      {3, 2, 0, true, true, PICTURE_SKIPPED},
      {3, 0, 2, true, true, PICTURE_SKIPPED},
      {0, 1, 1, true, true, PICTURE_SKIPPED},
      {5, 1, 1, true, true, PICTURE_SKIPPED},
      {6, 1, 1, true, true, PICTURE_SKIPPED},
      {7, 1, 1, true, true, PICTURE_SKIPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " f " << c.forward_f_code << "/"
                                    << c.backward_f_code << " past " << c.past << " future "
                                    << c.future);
    BitWriter w;
    PictureFields f;
    f.type = c.type;
    f.forward_f_code = c.forward_f_code;
    f.backward_f_code = c.backward_f_code;
    write_picture_header(w, f);
    w.start_code(0x01);
    StreamHarness h(w.finish());
    h.create_ring();
    h.stream->past = c.past ? h.stream->ring[0] : nullptr;
    h.stream->future = c.future ? h.stream->ring[1] : nullptr;
    const int before = position_index.picture_number;
    EXPECT_EQ(parse_picture_header_and_index(h.stream, 0, INDEX_FORWARD), c.result);
    EXPECT_EQ(position_index.picture_number, before + 1);  // every picture is counted
    if (c.result == PICTURE_ACCEPTED) {
      EXPECT_NE(h.stream->current, nullptr);
      EXPECT_LT(h.stream->forward_r_size, 7);
      EXPECT_GE(h.stream->forward_r_size, 0);
      EXPECT_EQ(peek_bits(32), 0x00000101u);
    }
  }
}

struct StartCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int result;
  int open_gop;
};

std::vector<StartCase> start_cases() {
  std::vector<StartCase> cases;
  auto add = [&](const char* name, BitWriter& w, int result, int open_gop = 0) {
    cases.push_back({name, w.finish(), result, open_gop});
  };
  {
    BitWriter w;
    w.byte(0x47).byte(0x00).byte(0x12).byte(0x00).byte(0x00);
    write_sequence_header(w);
    write_group_header(w, 1);
    write_picture_header(w, 1);
    add("junk before the sequence header", w, 1);
  }
  {
    BitWriter w;
    write_sequence_header(w);
    w.start_code(0xB2).byte(7);
    write_sequence_header(w);
    write_group_header(w, 0);
    write_picture_header(w, 1);
    add("repeated header, open group", w, 1, 1);
  }
  {
    BitWriter w;
    write_group_header(w, 1);
    write_picture_header(w, 1);
    add("group first", w, 0);
  }
  {
    BitWriter w;
    write_picture_header(w, 1);
    add("picture first", w, 0);
  }
  {
    BitWriter w;
    add("empty", w, 0);
  }
  {
    BitWriter w;
    w.byte(1).byte(2).byte(3);
    add("no start code", w, 0);
  }
  {
    BitWriter w;
    write_sequence_header(w, SequenceFields{0, 48});
    write_picture_header(w, 1);
    add("zero width", w, 0);
  }
  {
    BitWriter w;
    write_sequence_header(w, SequenceFields{64, 0});
    write_picture_header(w, 1);
    add("zero height", w, 0);
  }
  {
    BitWriter w;
    write_sequence_header(w);
    write_dummy_slice(w);
    add("slice after the sequence header", w, 0);
  }
  {
    BitWriter w;
    write_sequence_header(w);
    add("sequence header only", w, 0);
  }
  return cases;
}

TEST(StreamStart, Cases) {
  for (const StartCase& c : start_cases()) {
    SCOPED_TRACE(c.name);
    StreamHarness h(c.bytes, 64);
    ASSERT_EQ(check_stream_start(h.stream), c.result);
    EXPECT_EQ(header_state.open_gop_seen, c.open_gop);
    if (c.result == PICTURE_ACCEPTED) {
      // The saved cursor stands on the picture start code, unread.
      bit_cursor = BitCursor{0, nullptr, 0, 0, nullptr, nullptr};
      load_cursor(h.stream);
      EXPECT_EQ(peek_bits(32), PICTURE_START_CODE);
      EXPECT_EQ(h.stream->horizontal_size, 64u);
    }
  }
}

TEST(StreamStart, FixturesStartAsVideoWithTheirSizesAndMatrices) {
  struct Case {
    const char* file;
    unsigned width, height;
    int open_gop;
  } cases[] = {{"ipb.m1v", 352, 240, 0},    {"intra.m1v", 352, 240, 0},
               {"ponly.m1v", 352, 240, 0},  {"oddsize.m1v", 178, 122, 0},
               {"matrices.m1v", 352, 240, 0}, {"closedgop.m1v", 352, 240, 0},
               {"opengop.m1v", 176, 144, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StreamHarness h(std::string(TEST_DATA_DIR) + "/" + c.file, STREAM_BUFFER_BYTES);
    ASSERT_NE(h.file, nullptr);
    ASSERT_EQ(check_stream_start(h.stream), 1);
    EXPECT_EQ(h.stream->horizontal_size, c.width);
    EXPECT_EQ(h.stream->vertical_size, c.height);
    EXPECT_EQ(h.stream->mb_width, static_cast<int>((c.width + 15) / 16));
    EXPECT_EQ(header_state.open_gop_seen, c.open_gop);  // ffmpeg closes the first group
    if (std::string(c.file) == "matrices.m1v") {
      // tests/data/make-fixtures gives ffmpeg the matrices in row-major order.
      for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 8; ++col) {
          EXPECT_EQ(h.stream->intra_matrix[r * 8 + col], 8 + col + 2 * r);
          EXPECT_EQ(h.stream->non_intra_matrix[r * 8 + col], 16 + col + r);
        }
    } else {
      EXPECT_EQ(std::memcmp(h.stream->intra_matrix, default_intra_matrix, 64), 0);
    }
  }
}

// The pictures are made for the first size; a later header with another
// size keeps it and says so once.
TEST(StreamStart, LaterSizeChangeIsIgnoredWithOneLine) {
  BitWriter w;
  write_sequence_header(w, SequenceFields{64, 48});
  write_picture_header(w, 1);
  write_sequence_header(w, SequenceFields{720, 576});
  write_sequence_header(w, SequenceFields{0, 0});
  write_sequence_header(w, SequenceFields{64, 48, 1, 5});
  StreamHarness h(w.finish());
  ASSERT_EQ(check_stream_start(h.stream), 1);
  load_cursor(h.stream);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(seek_start_code(), START_CODE_FOUND);
    if (peek_bits(32) == PICTURE_START_CODE) skip_word();
    ASSERT_EQ(seek_start_code(), START_CODE_FOUND);
    ASSERT_EQ(peek_bits(32), SEQ_START_CODE);
    parse_sequence_header(h.stream);
    EXPECT_EQ(h.stream->horizontal_size, 64u);
    EXPECT_EQ(h.stream->vertical_size, 48u);
    EXPECT_EQ(h.stream->mb_width, 4);
    EXPECT_EQ(h.stream->mb_height, 3);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("720x576"), std::string::npos) << err;
  EXPECT_EQ(h.stream->picture_rate, 5);  // the other fields are still read
}

TEST(SequenceEnd, MessageOnceWhenDataFollowsAndIndexCompleteUnlessWrapped) {
  BitWriter w;
  write_sequence_header(w);
  write_picture_header(w, 1);
  w.start_code(0xB7);
  for (int i = 0; i < 500; ++i) w.byte(0x55);
  {
    StreamHarness h(w.bytes(), 64);  // reads a small part of the file
    ASSERT_EQ(check_stream_start(h.stream), 1);
    header_state.open_gop_seen = 1;
    position_index.intra_countdown = 3;
    testing::internal::CaptureStderr();
    note_sequence_end();
    note_sequence_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " more data after SEQ_END_CODE !!!! \n");
    EXPECT_EQ(position_index.index_complete, 1);
    EXPECT_EQ(position_index.intra_countdown, 8);  // reloaded every time
  }
  {
    StreamHarness h(w.bytes(), STREAM_BUFFER_BYTES);  // the whole file is read
    ASSERT_EQ(check_stream_start(h.stream), 1);
    position_index.index_wrapped = 1;
    testing::internal::CaptureStderr();
    note_sequence_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(position_index.index_complete, 0);
  }
  {
    // Standard input: the length is unknown (0); nothing is printed.
    StreamHarness h(w.bytes(), 64);
    decoder_input.file_length = 0;
    ASSERT_EQ(check_stream_start(h.stream), 1);
    testing::internal::CaptureStderr();
    note_sequence_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
