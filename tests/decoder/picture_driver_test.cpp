// The picture driver on synthetic streams: display order, the step bound,
// slice gaps and skipped macroblocks, damaged data, odd start codes, D
// pictures and the ends of a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "decoder/arithmetic.h"
#include "decoder/macroblock.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "decoder/vlc_tables.h"
#include "picture_builder.h"
#include "tests/decoder/stream_harness.h"
#include "tests/support/scoped_value.h"

namespace {

// What the sink saw: for every show, a copy of the shown luminance plane.
struct Shown {
  std::vector<std::vector<std::uint8_t>> pictures;
  int dithered = 0;
};
Shown shown;
int shown_width = 0;

void record_dither(const FinishedPicture&) {
  ++shown.dithered;
}
void record_show(DecoderStream* s) {
  const PictureBuffer* p = s->current;
  shown.pictures.emplace_back(p->luma, p->luma + p->width * p->height);
  shown_width = p->width;
}

// Whether a step of the Player below has met the sequence end.
bool sequence_ended = false;

// A stream with its ring, started like the player starts it.
struct Player {
  StreamHarness h;
  explicit Player(std::vector<std::uint8_t> bytes) : h(std::move(bytes)) {
    shown = {};
    decoder_setup.sink = {record_dither, record_show, nullptr};
    EXPECT_EQ(check_stream_start(h.stream), 1);
    h.create_ring();
    sequence_ended = false;
  }
  ~Player() { decoder_setup.sink = PictureSink{}; }
  // 1 when the step showed a picture or met the sequence end, else 0.
  int step() {
    const StepResult r = decode_step(0, h.stream, INDEX_FORWARD);
    sequence_ended = sequence_ended || r == STEP_SEQUENCE_END;
    return r != STEP_GOES_ON;
  }
  // Steps until the sequence end (bounded); returns the number of steps.
  int run() {
    int n = 0;
    while (!sequence_ended && n < 10000) step(), ++n;
    return n;
  }
};

std::uint8_t at(const std::vector<std::uint8_t>& luma, int x, int y) {
  return luma[y * shown_width + x];
}
// The flat value of macroblock (mx, my), or -1 when it is not flat.
int flat_value(const std::vector<std::uint8_t>& luma, int mx, int my) {
  int v = at(luma, mx * 16, my * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (at(luma, mx * 16 + x, my * 16 + y) != v) return -1;
  return v;
}

BitWriter stream_start(unsigned width, unsigned height) {
  BitWriter w;
  SequenceFields f;
  f.width = width;
  f.height = height;
  write_sequence_header(w, f);
  write_group_header(w);
  return w;
}

TEST(PictureDriver, DisplayOrderOfIPBBP) {
  BitWriter w = stream_start(32, 32);
  write_intra_picture(w, 1, 2, 2, 40, 0);   // I
  write_intra_picture(w, 2, 2, 2, 60, 3);   // P
  write_intra_picture(w, 3, 2, 2, 80, 1);   // B
  write_intra_picture(w, 3, 2, 2, 100, 2);  // B
  write_intra_picture(w, 2, 2, 2, 120, 6);  // P, then the data simply ends
  Player p(w.finish());
  std::vector<int> results;
  while (!sequence_ended && results.size() < 100) results.push_back(p.step());
  std::vector<int> order;
  for (auto& pic : shown.pictures) order.push_back(flat_value(pic, 0, 0));
  // The first I picture is shown at once and again when the next reference
  // arrives; at the end of the data the last reference is shown.
  EXPECT_EQ(order, (std::vector<int>{40, 40, 80, 100, 60, 120}));
  EXPECT_EQ(shown.dithered, 5);  // each completed picture once
  int ones = 0;
  for (int r : results) ones += r;
  EXPECT_EQ(ones, 6);  // five completed pictures and the sequence end
  EXPECT_EQ(results.back(), 1);
}

TEST(PictureDriver, A330MacroblockPictureTakesFourSteps) {
  BitWriter w = stream_start(352, 240);
  write_picture_header(w, 1);
  write_intra_slice(w, 1, 330, 77, I_INTRA);  // one slice across all rows
  w.start_code(0xB7);
  Player p(w.finish());
  EXPECT_EQ(p.step(), 0);
  EXPECT_EQ(p.h.stream->slice.mb_address, 99);
  EXPECT_EQ(p.step(), 0);
  EXPECT_EQ(p.step(), 0);
  EXPECT_EQ(p.h.stream->slice.mb_address, 299);
  EXPECT_EQ(p.step(), 1);
  ASSERT_EQ(shown.pictures.size(), 1u);
  EXPECT_EQ(flat_value(shown.pictures[0], 21, 14), 77);
  EXPECT_EQ(p.step(), 1);  // the sequence end shows the reference again
  EXPECT_TRUE(sequence_ended);
}

TEST(PictureDriver, SliceGapInAPPictureCopiesTheReference) {
  BitWriter w = stream_start(64, 48);  // 4 x 3 macroblocks
  write_intra_picture(w, 1, 4, 3, 100);
  write_picture_header(w, 2, 1);
  write_intra_slice(w, 1, 1, 200, P_INTRA);  // macroblock 0
  // Slice 3 starts at macroblock 8: 1..7 are a gap, filled from the reference.
  w.start_code(3).bits(8, 5).bit(0);
  w.code("1").code(P_INTRA);
  write_intra_blocks(w, 200, 128);
  // Macroblock 9: pattern only (zero vector), block 0 coded with a DC
  // difference of 24 -> +3; 10 predicted without a difference, 11 skipped
  // to the end of the picture is not filled (no macroblock follows).
  w.code("1").code(P_PATTERN_ONLY).code("1010").code("1 0").code("10");
  w.code("1").code(P_MOTION_ONLY).code(motion_code(0)).code(motion_code(0));
  w.start_code(0xB7);
  Player p(w.finish());
  p.run();
  ASSERT_EQ(shown.pictures.size(), 3u);  // I, I, P at the sequence end
  const auto& pic = shown.pictures[2];
  EXPECT_EQ(flat_value(pic, 0, 0), 200);
  for (int a = 1; a < 8; ++a) EXPECT_EQ(flat_value(pic, a % 4, a / 4), 100) << a;
  EXPECT_EQ(flat_value(pic, 0, 2), 200);
  EXPECT_EQ(at(pic, 16, 32), 103);  // macroblock 9, block 0
  EXPECT_EQ(at(pic, 31, 47), 100);  // macroblock 9, block 3 (not coded)
  EXPECT_EQ(flat_value(pic, 2, 2), 100);
  EXPECT_EQ(p.h.stream->slice.recon_right_forward_prev, 0);
}

TEST(PictureDriver, StuffingAndEscapeInTheAddressIncrement) {
  // 22 x 2 macroblocks. After macroblock 0: two stuffing codes, an escape
  // (+33) and increment 2 reach macroblock 35; 1..34 are skipped.
  BitWriter w = stream_start(352, 32);
  write_intra_picture(w, 1, 22, 2, 100);
  write_picture_header(w, 2, 1);
  write_intra_slice(w, 1, 1, 200, P_INTRA);
  w.code("0000 0001 111").code("0000 0001 111").code("0000 0001 000");
  w.code(address_increment_code(2)).code(P_INTRA);
  write_intra_blocks(w, 60, 128);
  w.start_code(0xB7);
  Player p(w.finish());
  p.run();
  ASSERT_EQ(shown.pictures.size(), 3u);
  const auto& pic = shown.pictures[2];
  EXPECT_EQ(flat_value(pic, 0, 0), 200);
  EXPECT_EQ(flat_value(pic, 12, 1), 100);  // macroblock 34, copied
  EXPECT_EQ(flat_value(pic, 13, 1), 60);   // macroblock 35
  EXPECT_EQ(p.h.stream->slice.mb_address, 35);
}

// I picture of four macroblocks in a row with values 41, 80, 123, 160 (odd
// sums, so that a rounding average would show).
void write_ramp_picture(BitWriter& w) {
  write_picture_header(w, 1);
  w.start_code(1).bits(8, 5).bit(0);
  int prev = 128;
  for (int v : {41, 80, 123, 160}) {
    w.code("1").code(I_INTRA);
    write_intra_blocks(w, v, prev);
    prev = v;
  }
}

TEST(PictureDriver, SkippedMacroblocksInABPictureRepeatThePrediction) {
  for (int arithmetic : {ARITHMETIC_STANDARD, ARITHMETIC_APPROXIMATE})
    for (int full_pel : {0, 1}) {
      ScopedValue<int> chosen(decoder_arithmetic, arithmetic);
      BitWriter w = stream_start(64, 16);
      write_ramp_picture(w);
      write_intra_picture(w, 2, 4, 1, 200, 3);
      PictureFields b;
      b.type = 3;
      b.temporal_ref = 1;
      b.full_pel_forward = full_pel;
      write_picture_header(w, b);
      w.start_code(1).bits(8, 5).bit(0);
      // Macroblock 0: forward, right +1 (half a pixel, or a whole one).
      w.code("1").code(B_FORWARD).code(motion_code(1)).code(motion_code(0));
      // Macroblock 3: 1 and 2 are skipped; backward with a zero vector.
      w.code(address_increment_code(3)).code(B_BACKWARD).code(motion_code(0)).code(motion_code(0));
      w.start_code(0xB7);
      Player p(w.finish());
      p.run();
      // I, I, B, P at the end.
      ASSERT_EQ(shown.pictures.size(), 4u);
      const auto& pic = shown.pictures[2];
      int values[] = {41, 80, 123, 160};
      for (int m = 0; m < 3; ++m) {
        for (int x = 0; x < 15; ++x) EXPECT_EQ(at(pic, m * 16 + x, 5), values[m]) << m;
        // Column 15 reads the next macroblock: two-sample average, rounded
        // (standard) or truncated (approximate), or the sample itself for a
        // whole-pixel vector.
        const int rounding = arithmetic == ARITHMETIC_STANDARD ? 1 : 0;
        int right = full_pel ? values[m + 1] : (values[m] + values[m + 1] + rounding) >> 1;
        EXPECT_EQ(at(pic, m * 16 + 15, 5), right)
            << m << " full_pel " << full_pel << " arithmetic " << arithmetic;
      }
      EXPECT_EQ(flat_value(pic, 3, 0), 200);
    }
}

TEST(PictureDriver, DamagedMacroblockResynchronisesAtTheNextSlice) {
  BitWriter w = stream_start(32, 32);
  write_picture_header(w, 1);
  w.start_code(1).bits(8, 5).bit(0);
  w.code("1").code(I_INTRA);
  write_intra_blocks(w, 90, 128);
  w.code("0000 0001 001");  // no address increment code
  w.byte(0xFF).byte(0xFF);
  write_intra_slice(w, 2, 2, 150, I_INTRA);
  w.start_code(0xB7);
  testing::internal::CaptureStderr();
  Player p(w.finish());
  p.run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MB error \n"), std::string::npos);
  EXPECT_NE(err.find("Error!!--!! "), std::string::npos);
  ASSERT_GE(shown.pictures.size(), 1u);
  EXPECT_EQ(flat_value(shown.pictures[0], 0, 0), 90);
  EXPECT_EQ(flat_value(shown.pictures[0], 0, 1), 150);
  EXPECT_EQ(flat_value(shown.pictures[0], 1, 1), 150);
}

TEST(PictureDriver, DamagedDataOfManyKindsEndsInTheErrorPath) {
  // Each case is one damaged macroblock in a P picture after a clean I
  // picture; the stream still reaches its end.
  struct Case {
    const char* name;
    const char* bits;
  } cases[] = {
      {"address past the picture", "0000 0001 000  0000 0001 000  1"},  // +66
      {"invalid P type", "0000 00"},
      {"invalid motion code", "001 0000 0000 001"},
      {"vector outside the picture", "001 0011 1"},  // left by 1 pixel at column 0
      {"invalid pattern", "01 0000 0000 0"},
      {"run past 63", "01 1010 0000 01 111111 0000 0001 0000 01 111111 0000 0001 10"},
  };
  for (const Case& c : cases) {
    BitWriter w = stream_start(32, 32);
    write_intra_picture(w, 1, 2, 2, 100);
    write_picture_header(w, 2, 1);
    w.start_code(1).bits(8, 5).bit(0).code("1").code(c.bits).byte(0xFF).byte(0xFF);
    write_intra_picture(w, 1, 2, 2, 50, 2);
    w.start_code(0xB7);
    testing::internal::CaptureStderr();
    Player p(w.finish());
    p.run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MB error"), std::string::npos) << c.name;
    EXPECT_TRUE(sequence_ended) << c.name;
    ASSERT_FALSE(shown.pictures.empty()) << c.name;
    EXPECT_EQ(flat_value(shown.pictures.back(), 1, 1), 50) << c.name;
  }
}

TEST(PictureDriver, OtherStartCodesBetweenPicturesAreSteppedOver) {
  BitWriter w = stream_start(16, 16);
  write_intra_picture(w, 1, 1, 1, 30);
  w.start_code(0xB2).byte('h').byte('i');  // user data outside the headers
  w.start_code(0xB5).byte(0x10);           // extension data
  w.start_code(0xB0);                      // reserved
  write_intra_picture(w, 1, 1, 1, 60, 1);
  w.start_code(0xB7);
  Player p(w.finish());
  int steps = p.run();
  EXPECT_LT(steps, 20);
  std::vector<int> order;
  for (auto& pic : shown.pictures) order.push_back(flat_value(pic, 0, 0));
  EXPECT_EQ(order, (std::vector<int>{30, 30, 60}));
}

TEST(PictureDriver, DPicturesDecodeTheirDcTerms) {
  BitWriter w = stream_start(32, 16);
  write_intra_picture(w, 4, 2, 1, 170);
  w.start_code(0xB7);
  Player p(w.finish());
  EXPECT_EQ(p.step(), 1);  // a D picture is shown at once
  ASSERT_EQ(shown.pictures.size(), 1u);
  EXPECT_EQ(flat_value(shown.pictures[0], 0, 0), 170);
  EXPECT_EQ(flat_value(shown.pictures[0], 1, 0), 170);
  EXPECT_EQ(p.step(), 1);
  EXPECT_EQ(shown.pictures.size(), 1u);  // no reference to show at the end
}

TEST(PictureDriver, ReservedPictureTypesAndMissingReferencesAreSkipped) {
  BitWriter w = stream_start(16, 16);
  write_intra_picture(w, 3, 1, 1, 10);  // B before any reference
  write_intra_picture(w, 2, 1, 1, 20);  // P before any reference
  write_intra_picture(w, 5, 1, 1, 30);  // reserved type
  write_intra_picture(w, 0, 1, 1, 40);  // forbidden type
  write_intra_picture(w, 1, 1, 1, 50);
  w.start_code(0xB7);
  Player p(w.finish());
  p.run();
  std::vector<int> order;
  for (auto& pic : shown.pictures) order.push_back(flat_value(pic, 0, 0));
  EXPECT_EQ(order, (std::vector<int>{50, 50}));
}

TEST(PictureDriver, SequenceEndWithoutReferencesShowsNothing) {
  BitWriter w = stream_start(16, 16);
  write_intra_picture(w, 3, 1, 1, 10);
  w.start_code(0xB7);
  Player p(w.finish());
  EXPECT_EQ(p.step(), 0);  // the B picture is skipped
  EXPECT_EQ(p.step(), 1);
  EXPECT_TRUE(sequence_ended);
  EXPECT_TRUE(shown.pictures.empty());
}

TEST(PictureDriver, DataEndingInsideAPictureFinishesIt) {
  // The data ends after the last macroblock, or inside it: either way the
  // picture in progress is completed and shown, then the sequence end runs.
  BitWriter w = stream_start(32, 16);
  write_picture_header(w, 1);
  write_intra_slice(w, 1, 2, 99, I_INTRA);  // no sequence end code
  std::vector<std::uint8_t> whole = w.finish();
  for (std::size_t cut : {std::size_t{0}, std::size_t{2}}) {
    std::vector<std::uint8_t> bytes(whole.begin(), whole.end() - cut);
    testing::internal::CaptureStderr();
    Player p(bytes);
    p.run();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(shown.pictures.size(), 2u) << cut;
    EXPECT_EQ(flat_value(shown.pictures[0], 0, 0), 99) << cut;
    EXPECT_TRUE(sequence_ended);
  }
}

// The notes handed over with each finished picture, and the display
// buffers of its references.
struct Handed {
  std::vector<MacroblockNote> notes;
  const unsigned char* forward;
  const unsigned char* backward;
};
std::vector<Handed> handed;
void record_notes(const FinishedPicture& f) {
  handed.push_back({std::vector<MacroblockNote>(f.notes, f.notes + (f.rows / 16) * (f.cols / 16)),
                    f.forward_display, f.backward_display});
}

void expect_note(const MacroblockNote& n, int kind, int backward, int right, int down) {
  EXPECT_EQ(n.kind, kind);
  if (kind != MB_NOTE_PREDICTED) return;
  EXPECT_EQ(n.backward, backward);
  EXPECT_EQ(n.right, right);
  EXPECT_EQ(n.down, down);
}

// A 64x16 I picture, then a P picture: macroblock 0 intra, then at
// `increment` macroblocks on one without coded blocks moved by `motion`
// half pixels to the right.
std::vector<std::uint8_t> intra_then_predicted(int increment, int motion) {
  BitWriter w = stream_start(64, 16);
  write_ramp_picture(w);
  write_picture_header(w, 2, 1);
  write_intra_slice(w, 1, 1, 200, P_INTRA);
  w.code(address_increment_code(increment)).code(P_MOTION_ONLY).code(motion_code(motion));
  w.code(motion_code(0)).start_code(0xB7);
  return w.finish();
}

void play_recording_notes(Player& p) {
  decoder_setup.sink.dither = record_notes;
  handed.clear();
  p.run();
}

void expect_stream_notes(const DecoderStream* s, int kind) {
  ASSERT_GT(s->note_count, 0);
  for (int a = 0; a < s->note_count; ++a) EXPECT_EQ(s->notes[a].kind, kind) << a;
}

TEST(PictureDriver, NotesTellPredictionsWithoutCodedBlocks) {
  // P: macroblock 0 intra, 1 and 2 skipped, 3 motion-compensated without
  // coded blocks (-2 half pixels: one pixel left).
  Player p(intra_then_predicted(3, -2));
  play_recording_notes(p);
  ASSERT_EQ(handed.size(), 2u);
  for (const MacroblockNote& n : handed[0].notes) expect_note(n, MB_NOTE_MADE, 0, 0, 0);
  EXPECT_EQ(handed[0].forward, nullptr);
  const std::vector<MacroblockNote>& n = handed[1].notes;
  ASSERT_EQ(n.size(), 4u);
  expect_note(n[0], MB_NOTE_MADE, 0, 0, 0);
  expect_note(n[1], MB_NOTE_PREDICTED, 0, 0, 0);
  expect_note(n[2], MB_NOTE_PREDICTED, 0, 0, 0);
  expect_note(n[3], MB_NOTE_PREDICTED, 0, -2, 0);
  // A P picture's forward reference is the I picture before it.
  EXPECT_EQ(handed[1].forward, p.h.stream->past->display);
  EXPECT_EQ(handed[1].backward, nullptr);
}

// A picture the stream leaves short: what it did not reach is untouched
// since the last hand-over; a redither hands no notes, and what the picture
// in progress decoded before it counts as made anew.
TEST(PictureDriver, NotesOfUndecodedMacroblocksAndOfARedither) {
  Player p(intra_then_predicted(1, 0));  // macroblocks 0 and 1 only
  play_recording_notes(p);
  ASSERT_EQ(handed.size(), 2u);
  const std::vector<MacroblockNote>& n = handed[1].notes;
  expect_note(n[0], MB_NOTE_MADE, 0, 0, 0);
  expect_note(n[1], MB_NOTE_PREDICTED, 0, 0, 0);
  expect_note(n[2], MB_NOTE_UNTOUCHED, 0, 0, 0);
  expect_note(n[3], MB_NOTE_UNTOUCHED, 0, 0, 0);
  // Notes are cleared after each hand-over.
  expect_stream_notes(p.h.stream, MB_NOTE_UNTOUCHED);
  static int with_notes, without;
  with_notes = without = 0;
  decoder_setup.sink.dither = [](const FinishedPicture& f) { ++(f.notes ? with_notes : without); };
  redither_pictures(p.h.stream);
  EXPECT_EQ(with_notes, 0);
  EXPECT_GT(without, 0);
  expect_stream_notes(p.h.stream, MB_NOTE_MADE);
}

// The planes are whole: chrominance is reconstructed whatever the display
// reads (a later change of dither mode dithers them and predicts from
// them).
TEST(PictureDriver, ChrominanceIsReconstructed) {
  BitWriter w = stream_start(16, 16);
  write_intra_picture(w, 1, 1, 1, 30);  // chrominance DC 128
  w.start_code(0xB7);
  Player p(w.finish());
  for (PictureBuffer* pic : p.h.stream->ring) std::memset(pic->cb, 7, 64);
  p.run();
  ASSERT_EQ(shown.pictures.size(), 2u);
  EXPECT_EQ(flat_value(shown.pictures[0], 0, 0), 30);
  EXPECT_EQ(p.h.stream->shown->cb[0], 128);
  EXPECT_EQ(p.h.stream->shown->cb[63], 128);
}

// The picture on screen is never decoded into: it stays whole while the
// next pictures are decoded, so that a change of dither mode can dither it
// again. The shown picture is what the sink was given last, and it also
// survives the reset of the references after a jump.
TEST(PictureDriver, ThePictureShownIsNeverDecodedInto) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/ipb.m1v", std::ios::binary);
  Player p(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  DecoderStream* s = p.h.stream;
  std::vector<std::uint8_t> on_screen;
  int in_progress_steps = 0;
  for (int n = 0; !sequence_ended && n < 10000; ++n) {
    const std::size_t before = shown.pictures.size();
    p.step();
    if (shown.pictures.size() != before) {
      ASSERT_NE(s->shown, nullptr);
      EXPECT_TRUE(std::vector<std::uint8_t>(s->shown->luma, s->shown->luma + 352 * 240) ==
                  shown.pictures.back());
      on_screen = shown.pictures.back();
    } else if (s->shown != nullptr) {
      ++in_progress_steps;
      ASSERT_TRUE(std::vector<std::uint8_t>(s->shown->luma, s->shown->luma + 352 * 240) ==
                  on_screen)
          << "the picture on screen changed in step " << n;
    }
    if (n == 200) {
      update_references(s, REF_RESET);  // as a jump does
      EXPECT_NE(s->shown->lock & LOCK_SHOWN, 0);
    }
  }
  EXPECT_GT(in_progress_steps, 50);
}

// A dither that finishes only when it is settled, as one left running in the
// background does: it notes the planes it converts and writes its display
// buffer at the settle, which fails when the planes changed in between.
struct Deferred {
  unsigned char* display;
  const unsigned char* luma;
  std::vector<std::uint8_t> planes;
};
std::vector<Deferred> deferred;
int deferred_settles = 0;

std::vector<std::uint8_t> planes_of(const unsigned char* luma, const unsigned char* cb,
                                    const unsigned char* cr, int rows, int cols) {
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  std::vector<std::uint8_t> v(luma, luma + n);
  v.insert(v.end(), cb, cb + n / 4);
  v.insert(v.end(), cr, cr + n / 4);
  return v;
}
void deferred_dither(const FinishedPicture& f) {
  for (const Deferred& d : deferred) EXPECT_NE(d.display, f.display) << "dithered twice at once";
  deferred.push_back({f.display, f.luma, planes_of(f.luma, f.cb, f.cr, f.rows, f.cols)});
}
void deferred_settle(const unsigned char* display) {
  ++deferred_settles;
  for (auto d = deferred.begin(); d != deferred.end();) {
    if (display != nullptr && d->display != display) {
      ++d;
      continue;
    }
    const std::size_t n = d->planes.size() * 2 / 3;
    EXPECT_TRUE(std::equal(d->planes.begin(), d->planes.begin() + n, d->luma))
        << "a picture was decoded into while its dither ran";
    std::memcpy(d->display, d->luma, n);  // the "dithered" picture: its luminance
    d = deferred.erase(d);
  }
}
void checking_show(DecoderStream* s) {
  const PictureBuffer* p = s->current;
  for (const Deferred& d : deferred) EXPECT_NE(d.display, p->display) << "shown before settled";
  EXPECT_EQ(std::memcmp(p->display, p->luma, static_cast<std::size_t>(p->width) * p->height), 0)
      << "the shown display buffer is not the dither of its planes";
  record_show(s);
}

TEST(PictureDriver, DithersLeftRunningAreSettledBeforeTheyAreSeenOrDecodedInto) {
  // Every show, every picture decoded into (also after the references are
  // forgotten, as a jump forgets them) and redither_pictures settle first;
  // the pictures shown are those of a dither that finishes at once.
  std::ifstream in(std::string(TEST_DATA_DIR) + "/ipb.m1v", std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::vector<std::uint8_t>> expected;
  {
    Player p(bytes);
    for (int n = 0; !sequence_ended && n < 10000; ++n) {
      p.step();
      if (n == 200) update_references(p.h.stream, REF_RESET);
    }
    expected = shown.pictures;
  }
  ASSERT_GT(expected.size(), 10u);
  Player p(bytes);
  decoder_setup.sink = {deferred_dither, checking_show, deferred_settle};
  deferred.clear();
  int left_running = 0;
  for (int n = 0; !sequence_ended && n < 10000; ++n) {
    p.step();
    left_running += !deferred.empty();
    if (n == 200) update_references(p.h.stream, REF_RESET);
    if (n == 150) {
      redither_pictures(p.h.stream);
      EXPECT_TRUE(deferred.empty()) << "redither_pictures returned with a dither running";
    }
    if (n > 250 && !deferred.empty()) break;  // the end comes with one running
  }
  EXPECT_GT(left_running, 50) << "dithers ran beside the decoding";
  ASSERT_FALSE(deferred.empty());
  ASSERT_LE(shown.pictures.size(), expected.size());
  EXPECT_TRUE(std::equal(shown.pictures.begin(), shown.pictures.end(), expected.begin()));
  destroy_stream(p.h.stream);
  p.h.stream = nullptr;
  EXPECT_TRUE(deferred.empty()) << "destroy_stream returned with a dither running";
  EXPECT_GT(deferred_settles, 0);
}

TEST(PictureDriver, DamagedFixturesDecodeToTheEnd) {
  // Bit flips, overwritten runs and truncations of a real stream: every one
  // is decoded to its end without touching memory outside the buffers (run
  // this under -DSANITIZE=ON to see that).
  std::ifstream in(std::string(TEST_DATA_DIR) + "/ipb.m1v", std::ios::binary);
  std::vector<std::uint8_t> clean((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(clean.size(), 1000u);
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> d = clean;
    std::uniform_int_distribution<std::size_t> pos(64, d.size() - 1);
    switch (seed % 3) {
      case 0:
        for (int i = 0; i < 20; ++i) d[pos(rng)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1: {
        std::size_t at = pos(rng) % (d.size() - 300);
        for (std::size_t i = 0; i < 200; ++i) d[std::max<std::size_t>(at, 64) + i] = rng() & 255;
        break;
      }
      default:
        d.resize(pos(rng));
    }
    testing::internal::CaptureStderr();
    Player p(d);
    int steps = p.run();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sequence_ended) << "seed " << seed << " steps " << steps;
  }
}

}  // namespace
