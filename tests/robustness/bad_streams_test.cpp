// Hand-made bad streams for the cases decoders have often got wrong: sizes
// at the limits and changing, headers without pictures, pictures without
// references, forbidden picture types and motion ranges, vectors far outside
// the picture, coefficient runs past the block, invalid codes in every
// table, slices outside the picture, pictures of skipped macroblocks only,
// huge user data, reserved start codes, noise, data after the end code.
// Each must decode to the sequence end without a memory fault (the sanitizer
// run) and with the pictures the standard's structure still allows.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "tests/decoder/picture_builder.h"
#include "tests/robustness/robust_support.h"

namespace {

constexpr int W = 2, H = 2;  // 32x32: two by two macroblocks

SequenceFields size(unsigned width = W * 16, unsigned height = H * 16) {
  SequenceFields f;
  f.width = width;
  f.height = height;
  return f;
}
BitWriter headers(unsigned width = W * 16, unsigned height = H * 16) {
  BitWriter w;
  write_sequence_header(w, size(width, height));
  write_group_header(w);
  return w;
}

void intra_picture(BitWriter& w, int y = 100, unsigned temporal_ref = 0) {
  write_intra_picture(w, 1, W, H, y, temporal_ref);
}

// A P or B picture header with explicit f_codes, then one slice of row 1
// whose macroblocks the caller writes.
void predicted_header(BitWriter& w, unsigned type, unsigned forward_f_code,
                      unsigned backward_f_code = 1) {
  PictureFields f;
  f.type = type;
  f.forward_f_code = forward_f_code;
  f.backward_f_code = backward_f_code;
  write_picture_header(w, f);
}
void slice(BitWriter& w, int vertical_position, int quant = 8) {
  w.start_code(static_cast<std::uint8_t>(vertical_position)).bits(quant, 5).bit(0);
}

Bytes finish(BitWriter& w) {
  w.start_code(0xB7);
  return w.finish();
}

struct Case {
  const char* name;
  std::function<Bytes()> build;
  bool started;     // the stream start check accepts it
  long completed;   // pictures completed (-1: not checked)
  bool reported = false;  // a damaged macroblock is reported on standard error
};

// Decoded in a colour, a grey and the mbordered mode, each with the
// player's buffer and a 64-byte one.
void expect_case(const Case& c) {
  const Bytes bytes = c.build();
  for (int mode : {DM_NONE, DM_ORDERED2, DM_GRAY, DM_MBORDERED}) {
    for (int buffer : {STREAM_BUFFER_BYTES, 64}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) + " buffer " +
                   std::to_string(buffer));
      testing::internal::CaptureStderr();
      const DecodeResult r = decode_bytes(bytes, mode, buffer);
      const std::string errors = testing::internal::GetCapturedStderr();
      ASSERT_EQ(r.started, c.started);
      if (c.reported) {
        EXPECT_NE(errors.find("MB error \n"), std::string::npos);
        EXPECT_NE(errors.find("Error!!--!! "), std::string::npos);
      } else {
        EXPECT_EQ(errors.find("MB error"), std::string::npos) << errors;
      }
      if (!r.started) continue;
      EXPECT_GT(r.steps, 0) << "no sequence end within the step budget";
      if (c.completed >= 0) {
        EXPECT_EQ(r.completed, c.completed);
      }
    }
  }
  if (c.started) {
    EXPECT_EQ(play_script(bytes, "play 3, fr 2, ff 2, rewind, play 2", 12), 0) << c.name;
  }
}

// ---- sizes and headers ---------------------------------------------------------

TEST(BadStreams, SizesAndHeaders) {
  const Case cases[] = {
      {"zero width and height",
       [] { BitWriter w = headers(0, 0); intra_picture(w); return finish(w); }, false, 0},
      {"zero width",
       [] { BitWriter w = headers(0, 32); intra_picture(w); return finish(w); }, false, 0},
      {"zero height",
       [] { BitWriter w = headers(32, 0); intra_picture(w); return finish(w); }, false, 0},
      // Stored as read; the pictures are created at the larger size.
      {"size change mid-stream",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         SequenceFields big;
         big.width = 640;
         big.height = 480;
         write_sequence_header(w, big);
         write_group_header(w);
         intra_picture(w, 60);
         return finish(w);
       },
       true, 2},
      // The second size used by the pictures that follow it: their
      // macroblocks beyond the first size are reported, not written; the
      // picture ends in a damaged slice, so it is never completed.
      {"size growing mid-stream, pictures at the new size",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         write_sequence_header(w, size(4 * 16, 3 * 16));
         write_group_header(w);
         write_intra_picture(w, 1, 4, 3, 60);
         intra_picture(w, 70);
         return finish(w);
       },
       true, 2, true},
      {"size shrinking mid-stream",
       [] {
         BitWriter w = headers(4 * 16, 4 * 16);
         write_intra_picture(w, 1, 4, 4, 100);
         write_sequence_header(w, size());
         write_group_header(w);
         intra_picture(w, 60);
         return finish(w);
       },
       true, 2},
      {"repeated sequence headers, no pictures",
       [] {
         BitWriter w;
         for (int i = 0; i < 500; ++i) write_sequence_header(w, size());
         return finish(w);
       },
       false, 0},
      {"repeated sequence headers between pictures",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         for (int i = 0; i < 500; ++i) {
           write_sequence_header(w, size());
           write_group_header(w);
         }
         intra_picture(w, 50);
         return finish(w);
       },
       true, 2},
      {"P and B before any I",
       [] {
         BitWriter w = headers();
         predicted_header(w, 2, 1);
         slice(w, 1);
         w.code("1").code(P_MOTION_ONLY).code(motion_code(0)).code(motion_code(0));
         predicted_header(w, 3, 1, 1);
         slice(w, 1);
         w.code("1").code(B_FORWARD).code(motion_code(0)).code(motion_code(0));
         intra_picture(w);
         return finish(w);
       },
       true, 1},
      {"picture types 0 and 5 to 7",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         for (unsigned type : {0u, 5u, 6u, 7u}) {
           write_picture_header(w, type);
           slice(w, 1);
           w.code("1").code("1");
           write_intra_blocks(w, 30, 128);
         }
         intra_picture(w, 40);
         return finish(w);
       },
       true, 2},
      {"f_code 0",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         intra_picture(w, 80);
         predicted_header(w, 2, 0);  // P, forward f_code 0
         slice(w, 1);
         w.code("1").code(P_MOTION_ONLY).code(motion_code(1)).bit(0).code(motion_code(1)).bit(0);
         predicted_header(w, 3, 1, 0);  // B, backward f_code 0
         slice(w, 1);
         w.code("1").code(B_BACKWARD).code(motion_code(1)).code(motion_code(1));
         predicted_header(w, 3, 0, 1);  // B, forward f_code 0
         slice(w, 1);
         w.code("1").code(B_FORWARD).code(motion_code(1)).bit(0).code(motion_code(1)).bit(0);
         intra_picture(w, 40);
         return finish(w);
       },
       true, 3},
      // A sequence header at the largest coded size; one slice of it.
      {"4095x4095",
       [] {
         BitWriter w = headers(4095, 4095);
         write_picture_header(w, 1);
         write_intra_slice(w, 1, 3, 90, I_INTRA);
         write_intra_slice(w, 256, 2, 90, I_INTRA);
         return finish(w);
       },
       true, 1},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "4095x4095") {
      // Five 4096x4096 pictures: decoded once, without dithering.
      const Bytes bytes = c.build();
      FuzzStream fs(bytes.data(), bytes.size(), STREAM_BUFFER_BYTES);
      dither_mode = DM_NONE;
      ASSERT_TRUE(fs.start(256 * 256));
      EXPECT_EQ(fs.stream->mb_width, 256);
      EXPECT_EQ(fs.stream->mb_height, 256);
      EXPECT_GT(play_to_end(fs.stream, step_budget(bytes.size())), 0);
      continue;
    }
    expect_case(c);
  }
}


// ---- macroblocks -----------------------------------------------------------------

// A picture whose first slice (row 1) carries `damage` after its slice
// header and whose second slice (row 2) is sound, so the picture still
// completes at the next start code; I first, and for P and B pictures the
// references before them.
Bytes damaged(unsigned type, const std::string& damage, unsigned forward_f_code = 1,
              unsigned backward_f_code = 1) {
  BitWriter w = headers();
  intra_picture(w, 100, 0);
  if (type != 1) intra_picture(w, 120, 3);
  if (type == 1) {
    write_picture_header(w, 1, 1);
  } else {
    predicted_header(w, type, forward_f_code, backward_f_code);
  }
  slice(w, 1);
  w.code(damage).align();  // zero bits up to the next start code
  if (type == 1) {
    write_intra_slice(w, 2, 2, 90, I_INTRA);
  } else {
    slice(w, 2);
    w.code("1").code(type == 2 ? P_MOTION_ONLY : B_FORWARD).code(motion_code(0)).code(motion_code(0));
  }
  return finish(w);
}

TEST(BadStreams, Macroblocks) {
  // Codes from ISO/IEC 11172-2 Annex B (tables B.1 to B.5) and bit patterns
  // that none of them contains.
  const std::string i_mb = std::string("1") + I_INTRA;
  const std::string p_mb = std::string("1") + P_MOTION_ONLY;
  const Case cases[] = {
      // Table B.1: no code starts with eight zeros but stuffing and escape.
      {"invalid address increment", [] { return damaged(1, "0000 0000 111"); }, true, 2},
      // Table B.2: I macroblock types are 1 and 01; no P or B type is six zeros.
      {"invalid I macroblock type", [] { return damaged(1, "1 00"); }, true, 2},
      {"invalid P macroblock type", [] { return damaged(2, "1 0000 00"); }, true, 3},
      {"invalid B macroblock type", [] { return damaged(3, "1 0000 00"); }, true, 3},
      // Table B.4: no motion code starts with ten zeros.
      {"invalid motion code", [&] { return damaged(2, p_mb + "0000 0000 0011"); }, true, 3},
      // Table B.3 has no code of nine zeros.
      {"invalid coded block pattern",
       [] { return damaged(2, std::string("1") + P_PATTERN_ONLY + "0000 0000 01"); }, true, 3},
      // Tables B.5a/B.5b: the longest dct_dc_size codes are 7 and 8 bits.
      {"invalid luminance DC size", [&] { return damaged(1, i_mb + "1111 1111"); }, true, 2},
      {"invalid chrominance DC size",
       [&] { return damaged(1, i_mb + "100 10 100 10 100 10 100 10 1111 1111"); }, true, 2},
      // Tables B.5c/B.5d: no coefficient code starts with twelve zeros; the
      // first coefficient of a non-intra block (coded block pattern 60, Table
      // B.3 "111") is read with B.5c, the rest of an intra block with B.5d.
      {"invalid DCT coefficient", [&] { return damaged(1, i_mb + "100 0000 0000 0000 1111"); },
       true, 2},
      {"invalid first non-intra DCT coefficient",
       [] { return damaged(2, std::string("1") + P_PATTERN_ONLY + "111" + "0000 0000 0000 1111"); },
       true, 3},
      // Table B.2d: the one D macroblock type is "1".
      {"invalid D macroblock type",
       [] {
         BitWriter w = headers();
         write_picture_header(w, 4);
         slice(w, 1);
         w.code("1 0").align();
         slice(w, 2);
         for (int i = 0; i < W; ++i) {
           w.code("1").code(D_INTRA);
           write_intra_blocks(w, 90, i == 0 ? 128 : 90, true);
           w.code("1");
         }
         return finish(w);
       },
       true, 1},
      // Escape (0000 01), run 63, level 1: past the 64th coefficient.
      {"run past 63", [&] { return damaged(1, i_mb + "100 000001 111111 00000001"); }, true, 2},
      {"runs adding up past 63",
       [&] { return damaged(1, i_mb + "100 000001 011110 00000001 000001 101000 00000001"); },
       true, 2},
      // f_code 7: motion code 4 with residual 63 is 256 half pixels.
      {"forward vector far right",
       [&] { return damaged(2, p_mb + "0000 110" + "111111" + "1", 7); }, true, 3},
      {"forward vector far up",
       [&] { return damaged(2, p_mb + "1" + "0000 111" + "111111", 7); }, true, 3},
      {"backward vector far right",
       [] { return damaged(3, std::string("1") + B_BACKWARD + "0000 110" + "111111" + "1", 1, 7); },
       true, 3},
      // f_code 1: macroblock 1 (address increment 2) moved half a pixel right
      // needs the column right of the picture.
      {"vector half a pixel outside",
       [] { return damaged(2, std::string("011") + P_MOTION_ONLY + "010" + "1"); }, true, 3},
  };
  for (Case c : cases) {
    c.reported = true;
    expect_case(c);
  }
  // The same frame around sound macroblocks reports nothing.
  expect_case({"sound intra macroblock",
               [&] { return damaged(1, i_mb + "100 10 100 10 100 10 100 10 00 10 00 10"); }, true,
               2});
  expect_case({"sound motion vector", [&] { return damaged(2, p_mb + "1 1"); }, true, 3});
}

// ---- slices, skipped macroblocks, start codes and stray data ---------------------

TEST(BadStreams, SlicesStartCodesAndStrayData) {
  const Case cases[] = {
      // Slice rows past the two of the picture: the first macroblock lies
      // beyond it. The second slice, row 1, is sound.
      {"slice row 3 of 2",
       [] {
         BitWriter w = headers();
         write_picture_header(w, 1);
         write_intra_slice(w, 3, 1, 90, I_INTRA);
         write_intra_slice(w, 175, 1, 90, I_INTRA);
         write_intra_slice(w, 1, 2, 90, I_INTRA);
         return finish(w);
       },
       true, 1, true},
      // slice_vertical_position 0 is the picture start code: the "slice"
      // begins a picture whose header is read from the slice's bits (here
      // picture type 7, skipped with the slices after it) and leaves the
      // picture before it empty (completed as it stands).
      {"slice position 0",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         write_picture_header(w, 1);
         write_intra_slice(w, 0, 1, 90, I_INTRA);
         write_intra_slice(w, 1, 2, 90, I_INTRA);
         intra_picture(w, 50);
         return finish(w);
       },
       true, 3},
      // An escape (33) past the last macroblock.
      {"address escape beyond the picture",
       [] {
         BitWriter w = headers();
         write_picture_header(w, 1);
         slice(w, 1);
         w.code("0000 0001 000").code("1").code(I_INTRA);
         write_intra_blocks(w, 90, 128);
         write_intra_slice(w, 2, 2, 90, I_INTRA);
         return finish(w);
       },
       true, 1, true},
      // P picture: a slice with no macroblocks; B picture: the first and the
      // last macroblock coded, the two between skipped.
      {"pictures of skipped macroblocks",
       [] {
         BitWriter w = headers();
         intra_picture(w, 100, 0);
         intra_picture(w, 140, 3);
         predicted_header(w, 2, 1);
         slice(w, 1);
         predicted_header(w, 3, 1, 1);
         slice(w, 1);
         w.code("1").code(B_FORWARD).code(motion_code(0)).code(motion_code(0));
         w.code(address_increment_code(3)).code(B_FORWARD).code(motion_code(0)).code(motion_code(0));
         predicted_header(w, 2, 1);
         slice(w, 1);
         w.code("1").code(P_MOTION_ONLY).code(motion_code(0)).code(motion_code(0));
         w.code(address_increment_code(3)).code(P_MOTION_ONLY).code(motion_code(-1));
         w.code(motion_code(0));
         return finish(w);
       },
       true, 5},
      {"D pictures",
       [] {
         BitWriter w = headers();
         write_intra_picture(w, 4, W, H, 60);
         write_intra_picture(w, 4, W, H, 200);
         return finish(w);
       },
       true, 2},
      {"two megabytes of user data",
       [] {
         BitWriter w = headers();
         w.start_code(0xB2);
         for (int i = 0; i < (1 << 21); ++i) w.byte(0xFF);
         intra_picture(w);
         w.start_code(0xB2);
         for (int i = 0; i < (1 << 20); ++i) w.byte(static_cast<std::uint8_t>(i | 1));
         w.start_code(0xB5);
         for (int i = 0; i < (1 << 20); ++i) w.byte(0x80);
         intra_picture(w, 50);
         return finish(w);
       },
       true, 2},
      // Reserved, sequence error and system start codes between pictures
      // are stepped over; before the first picture they refuse the stream.
      {"reserved start code before the first picture",
       [] {
         BitWriter w = headers();
         w.start_code(0xB0).byte(0x55);
         intra_picture(w);
         return finish(w);
       },
       false, 0},
      {"reserved start codes",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         for (std::uint8_t code : {0xB0, 0xB1, 0xB4, 0xB6, 0xB9, 0xBA, 0xC0, 0xE0, 0xFF})
           w.start_code(code).byte(0x55);
         intra_picture(w, 50);
         return finish(w);
       },
       true, 2},
      // Noise without start code prefixes between pictures and between the
      // headers and the first picture: read as damaged macroblocks.
      {"noise between pictures",
       [] {
         BitWriter w = headers();
         std::mt19937 random(5u);
         auto noise = [&] {
           for (int i = 0; i < 3000; ++i) w.byte(static_cast<std::uint8_t>(random() | 0x01));
         };
         noise();
         intra_picture(w);
         noise();
         intra_picture(w, 50);
         noise();
         return finish(w);
       },
       true, -1, true},
      // Decoding ends at the first sequence end code.
      {"data after the sequence end code",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         w.start_code(0xB7);
         intra_picture(w, 50);
         for (int i = 0; i < 4000; ++i) w.byte(0x11);
         return finish(w);
       },
       true, 1},
  };
  for (const Case& c : cases) expect_case(c);
}

// The notice of data after the sequence end code: once per run, also when
// the stream loops; only when the reads so far have not reached the file's
// end (bytes after the end code beyond the buffer).
TEST(BadStreams, DataAfterTheSequenceEndIsNoticedOnce) {
  BitWriter w = headers();
  intra_picture(w);
  w.start_code(0xB7);
  for (int i = 0; i < 100000; ++i) w.byte(0x11);
  const Bytes bytes = w.finish();
  const std::string notice = " more data after SEQ_END_CODE !!!! \n";
  auto count = [&](const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find(notice); at != std::string::npos;
         at = text.find(notice, at + 1))
      ++n;
    return n;
  };
  testing::internal::CaptureStderr();
  const DecodeResult r = decode_bytes(bytes, DM_NONE, 256);
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1);
  ASSERT_TRUE(r.started);
  EXPECT_GT(r.steps, 0);
  EXPECT_EQ(r.completed, 1);

  testing::internal::CaptureStderr();
  EXPECT_EQ(play_script(bytes, "play 4", 64, 3), 0);
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1);

  // All of a small file read at once: nothing after the end code is unread.
  const Bytes small(bytes.begin(), bytes.begin() + 2000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(decode_bytes(small).completed, 1);
  EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 0);
}

// ---- found by the fuzz harnesses -------------------------------------------------

// A picture header the driver skips leaves no picture to decode into: slices
// reached after it (here behind a group header, which ends the skipping) were
// decoded into the previous picture with the skipped header's type: a B type
// predicted from a missing past picture, a P type with f_code 0 read a
// residual of 0 - 1 bits.
TEST(BadStreams, SlicesAfterASkippedPictureHeader) {
  const Case cases[] = {
      {"regress: B slices without a past picture",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         predicted_header(w, 3, 1, 1);  // only one reference yet: skipped
         write_group_header(w, 0);
         slice(w, 1);
         w.code("1").code(B_INTERPOLATED).code(motion_code(0)).code(motion_code(0));
         w.code(motion_code(0)).code(motion_code(0));
         w.code("011").code(B_FORWARD).code(motion_code(0)).code(motion_code(0));
         intra_picture(w, 70);
         return finish(w);
       },
       true, -1},
      {"regress: P slices after f_code 0",
       [] {
         BitWriter w = headers();
         intra_picture(w);
         predicted_header(w, 2, 0);  // f_code 0: skipped
         write_group_header(w, 0);
         slice(w, 1);
         w.code("1").code(P_MOTION_ONLY).code(motion_code(2)).code(motion_code(-3));
         intra_picture(w, 70);
         return finish(w);
       },
       true, -1},
  };
  for (const Case& c : cases) expect_case(c);
}

// fuzz_decode's finds on the MPEG-2 seeds, committed as found (the
// harness's dither byte dropped): a sequence header without a sequence
// extension in the middle of an MPEG-2 picture, after which the MPEG-1
// macroblock layer counted skipped macroblocks from the MPEG-2 slice
// start's marker and read before the reference planes; and motion vectors
// read with an f_code of 0 (shifts by -1). Both end at the sequence end
// (the sanitizer run of the suite checks the memory and the shifts).
TEST(BadStreams, Mpeg2FuzzerFinds) {
  for (const char* name : {"mpeg2-then-mpeg1-skipped-macroblocks.m2v", "mpeg2-f-code-0-vectors.m2v"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    const DecodeResult r = decode_bytes(read_fixture(name));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.started);
    EXPECT_GT(r.steps, 0) << "no sequence end within the step budget";
  }
}

}  // namespace
