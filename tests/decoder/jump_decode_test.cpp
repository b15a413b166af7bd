// Pictures decoded after a jump of the position index (fast reverse, fast
// forward, rewind) equal the same pictures decoded straight through, byte
// for byte: the seeks land on the exact start codes and nothing after a jump
// is predicted from pictures before it. Runs the real picture driver through
// the headless script driver.
#include <gtest/gtest.h>

#include <map>

#include "tools/index_script.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "decoder/vlc_tables.h"
#include "long_streams.h"
#include "stream_builder.h"
#include "stream_harness.h"

namespace {

struct Planes {
  std::vector<std::uint8_t> luma, cb, cr;
  bool operator==(const Planes&) const = default;
};

// What the sink saw in one run.
struct Recording {
  std::map<int, Planes> completed;             // by position_index.picture_number at completion
  std::map<const std::uint8_t*, int> number;   // buffer -> number decoded into it
  std::vector<int> shown;                      // numbers, in the order shown
  std::vector<Planes> shown_planes;
};
Recording* recording = nullptr;
int plane_bytes = 0;

void record_completed(const FinishedPicture& f) {
  const unsigned char *luma = f.luma, *cb = f.cb, *cr = f.cr;
  plane_bytes = f.rows * f.cols;
  Planes p{{luma, luma + plane_bytes}, {cb, cb + plane_bytes / 4}, {cr, cr + plane_bytes / 4}};
  recording->completed[position_index.picture_number] = std::move(p);
  recording->number[luma] = position_index.picture_number;
}

void record_shown(DecoderStream* s) {
  const PictureBuffer* p = s->current;
  recording->shown.push_back(recording->number.at(p->luma));
  recording->shown_planes.push_back(
      {{p->luma, p->luma + plane_bytes}, {p->cb, p->cb + plane_bytes / 4},
       {p->cr, p->cr + plane_bytes / 4}});
}

Recording run(const std::vector<std::uint8_t>& bytes, const char* script) {
  Recording r;
  recording = &r;
  decoder_setup.sink = {record_completed, record_shown, nullptr};
  StreamHarness h(bytes);
  EXPECT_EQ(check_stream_start(h.stream), 1);
  h.create_ring();
  std::vector<ScriptCommand> commands;
  std::string error;
  EXPECT_TRUE(parse_index_script(script, commands, error)) << error;
  EXPECT_EQ(run_index_script(h.stream, commands, 0), 0);
  decoder_setup.sink = PictureSink{};
  recording = nullptr;
  return r;
}

// The stream with every sequence header from `from` on rewritten to load an
// intra quantiser matrix of its own (a repeated sequence header may change
// the matrices). The pictures behind those headers decode differently, so a
// jump that lands behind a header of the other kind must reload the matrices.
std::vector<std::uint8_t> with_intra_matrix_from(const std::vector<std::uint8_t>& d,
                                                 std::size_t from) {
  std::uint8_t matrix[64];
  for (int i = 0; i < 64; ++i) matrix[i] = static_cast<std::uint8_t>(8 + 3 * i);
  auto bits = [&](std::size_t at, int first, int count) {
    unsigned v = 0;
    for (int b = first; b < first + count; ++b) v = v << 1 | ((d[at + b / 8] >> (7 - b % 8)) & 1);
    return v;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < d.size();) {
    const bool header = i >= from && i + 12 <= d.size() && d[i] == 0 && d[i + 1] == 0 &&
                        d[i + 2] == 1 && d[i + 3] == 0xB3;
    if (!header) {
      out.push_back(d[i++]);
      continue;
    }
    EXPECT_EQ(bits(i, 94, 2), 0u) << "the encoder's headers load no matrices";
    SequenceFields f;
    f.width = bits(i, 32, 12);
    f.height = bits(i, 44, 12);
    f.aspect = bits(i, 56, 4);
    f.rate = bits(i, 60, 4);
    f.bit_rate = bits(i, 64, 18);
    f.vbv = bits(i, 83, 10);
    f.constrained = bits(i, 93, 1);
    f.intra = matrix;
    BitWriter w;
    write_sequence_header(w, f);
    const std::vector<std::uint8_t> h = w.finish();
    out.insert(out.end(), h.begin(), h.end());
    i += 12;
  }
  return out;
}

// An ISO/IEC 13818-2 stream with a quant matrix extension of its own intra
// matrix after the picture coding extension of the first picture at or
// after `from`: the matrix holds for every later picture (the stream has
// one sequence header), so a jump across that picture, either way, must
// load the matrices in force at the picture landed on.
std::vector<std::uint8_t> with_quant_matrix_extension_from(const std::vector<std::uint8_t>& d,
                                                           std::size_t from) {
  std::uint8_t matrix[64];
  for (int i = 0; i < 64; ++i) matrix[i] = static_cast<std::uint8_t>(8 + 2 * i);
  BitWriter w;
  write_quant_matrix_extension(w, matrix, nullptr);
  const std::vector<std::uint8_t> extension = w.finish();
  auto start_code_at = [&](std::size_t i) {
    return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
  };
  for (std::size_t i = from; i + 4 < d.size(); ++i) {
    // The picture coding extension: 00 00 01 B5 and identifier 8.
    if (!start_code_at(i) || d[i + 3] != 0xB5 || (d[i + 4] >> 4) != 8) continue;
    std::size_t end = i + 4;
    while (end < d.size() && !start_code_at(end)) ++end;
    std::vector<std::uint8_t> out(d.begin(), d.begin() + end);
    out.insert(out.end(), extension.begin(), extension.end());
    out.insert(out.end(), d.begin() + end, d.end());
    return out;
  }
  ADD_FAILURE() << "no picture coding extension after " << from;
  return d;
}

TEST(JumpDecode, PicturesAfterJumpsEqualStraightThrough) {
  struct Case {
    const char* name;
    bool closed, open_first, matrices_change, mpeg2;
    const char* script;
    bool quant_matrix_extension = false;
  } cases[] = {
      {"closed groups", true, false, false, false, "play 200, fr 5, ff 3, play 30, fr 2, rewind, play 20, ff 4"},
      {"open first group", false, true, false, false, "play 400, ff 2, play 20, fr 1, play 10, rewind, play 5"},
      // Rewind and loop land behind the first sequence header, the jumps
      // cross the change in both directions.
      {"matrices change half way", true, false, true, false, "play, rewind, play 30, ff 60, fr 70, play 10"},
      // ISO/IEC 13818-2 interlaced frame pictures, open groups after the first.
      {"MPEG-2", false, false, false, true, "play 200, fr 5, ff 3, play 30, fr 2, rewind, play 20, ff 4"},
      // A quant matrix extension a quarter of the way in: jumps across it
      // in both directions, and rewind, land on pictures before and after it.
      {"MPEG-2 quant matrix extension", true, false, false, true,
       "play, rewind, play 30, ff 60, fr 70, play 10, ff 40, fr 10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = long_stream(c.closed, c.mpeg2);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the long stream";
    std::vector<std::uint8_t> bytes = read_file(path);
    if (c.open_first) open_first_group(bytes);
    if (c.matrices_change) bytes = with_intra_matrix_from(bytes, bytes.size() / 2);
    if (c.quant_matrix_extension)
      bytes = with_quant_matrix_extension_from(without_repeated_sequence_headers(bytes),
                                               bytes.size() / 4);

    const Recording straight = run(bytes, "play");
    const std::vector<PictureAt> pictures = pictures_of(bytes);
    ASSERT_EQ(straight.completed.size(), pictures.size());

    const Recording jumps = run(bytes, c.script);
    ASSERT_GT(jumps.completed.size(), 100u);
    int intra_compared = 0;
    for (const auto& [number, planes] : jumps.completed) {
      ASSERT_TRUE(straight.completed.count(number)) << number;
      EXPECT_TRUE(planes == straight.completed.at(number)) << "picture " << number;
      intra_compared += pictures[number - 1].type == 1;
    }
    EXPECT_GT(intra_compared, 10);
    // What was shown is what was decoded for those numbers.
    for (std::size_t i = 0; i < jumps.shown.size(); ++i)
      EXPECT_TRUE(jumps.shown_planes[i] == straight.completed.at(jumps.shown[i]))
          << "shown #" << i << " picture " << jumps.shown[i];
  }
}

// After a jump the I picture landed on is shown as soon as it is complete.
TEST(JumpDecode, LandedIntraPictureIsShownAtOnce) {
  const std::string path = long_stream(true);
  ASSERT_FALSE(path.empty());
  const std::vector<std::uint8_t> bytes = read_file(path);
  const std::vector<PictureAt> pictures = pictures_of(bytes);
  const Recording r = run(bytes, "play 100, fr 3, ff 2");
  ASSERT_GE(r.shown.size(), 5u);
  // The last five shown pictures are the five landed I pictures: three
  // going back, two going forward again.
  std::vector<int> last(r.shown.end() - 5, r.shown.end());
  for (int n : last) EXPECT_EQ(pictures[n - 1].type, 1) << n;
  EXPECT_GT(last[0], last[1]);
  EXPECT_GT(last[1], last[2]);
  EXPECT_LT(last[2], last[3]);
  EXPECT_LT(last[3], last[4]);
}

// Every fast-forward jump lands on a later I picture than the one before,
// with an open or a closed first group, before and after a rewind, with the
// index complete (played to the end) or not. An open first group records
// only every ninth I picture, and a rewind's first picture reloads that
// countdown: a jump to a recorded entry must not count the landed picture
// against it, or the cursor never reaches the entry and every jump lands on
// the same picture.
TEST(JumpDecode, FastForwardAlwaysMovesOn) {
  struct Case {
    const char* name;
    bool open_first;
    const char* script;
  } cases[] = {
      {"closed, before a rewind", false, "play 100, ff 3"},
      {"closed, after a rewind, index complete", false, "play, rewind, ff 3"},
      {"open, before a rewind", true, "play 100, ff 3"},
      {"open, after a rewind, index complete", true, "play, rewind, ff 3"},
      {"open, after a rewind, index incomplete", true, "play 500, rewind, ff 3"},
      {"open, after jumps back", true, "play, fr 3, ff 3"},
  };
  const std::string path = long_stream(false);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the long stream";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = read_file(path);
    if (c.open_first) open_first_group(bytes);
    const std::vector<PictureAt> pictures = pictures_of(bytes);
    const Recording r = run(bytes, c.script);
    ASSERT_GE(r.shown.size(), 4u);
    // The picture before the three jumps, then the three landed I pictures.
    const std::vector<int> last(r.shown.end() - 4, r.shown.end());
    for (std::size_t i = 1; i < last.size(); ++i) {
      EXPECT_EQ(pictures[last[i] - 1].type, 1) << "jump " << i << " landed on " << last[i];
      EXPECT_GT(last[i], last[i - 1]) << "jump " << i;
    }
  }
}

TEST(IndexScript, ParsesWordsAndCountsAndRejectsTheRest) {
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(parse_index_script("play 100, ff 5, fr 3, rewind, play 10,play", commands, error));
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0].action, SCRIPT_PLAY);
  EXPECT_EQ(commands[0].count, 100);
  EXPECT_EQ(commands[1].action, SCRIPT_FAST_FORWARD);
  EXPECT_EQ(commands[2].action, SCRIPT_FAST_REVERSE);
  EXPECT_EQ(commands[2].count, 3);
  EXPECT_EQ(commands[3].action, SCRIPT_REWIND);
  EXPECT_EQ(commands[5].count, 0);
  for (const char* bad : {"jump 3", "ff", "fr x", "rewind 2", "play -1", "play 3x"})
    EXPECT_FALSE(parse_index_script(bad, commands, error)) << bad;
}

}  // namespace

namespace {

// A stream that ends without a sequence end code, or in the middle of its
// last picture, ends like one with the code: the last picture is completed
// and shown, the driver reports the sequence end, and the process goes on.
TEST(EndOfData, LastPictureIsFinishedAndTheSequenceEnds) {
  std::vector<std::uint8_t> whole = read_file(std::string(TEST_DATA_DIR) + "/intra.m1v");
  const std::vector<PictureAt> pictures = pictures_of(whole);
  ASSERT_EQ(pictures.size(), 8u);
  // Like every raw stream ffmpeg writes, the fixture has no sequence end code.
  ASSERT_FALSE(whole[whole.size() - 4] == 0 && whole[whole.size() - 3] == 0 &&
               whole[whole.size() - 2] == 1 && whole[whole.size() - 1] == 0xB7);
  // The offset of the last picture's third slice (slice start code 0x103).
  std::size_t third_slice = 0;
  for (auto i = static_cast<std::size_t>(pictures[7].offset); i + 3 < whole.size(); ++i)
    if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0x03) {
      third_slice = i;
      break;
    }
  ASSERT_GT(third_slice, 0u);
  std::vector<std::uint8_t> with_end = whole;
  with_end.insert(with_end.end(), {0x00, 0x00, 0x01, 0xB7});
  struct Case {
    const char* name;
    std::size_t length;
  } cases[] = {
      {"no sequence end code", whole.size()},
      {"sequence end code", with_end.size()},
      {"cut between slices of the last picture", third_slice},
      {"cut one byte after the last picture start", static_cast<std::size_t>(pictures[7].offset) + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(with_end.begin(),
                                    with_end.begin() + static_cast<long>(c.length));
    Recording r;
    recording = &r;
    decoder_setup.sink = {record_completed, record_shown, nullptr};
    StreamHarness h(bytes, 4096);
    ASSERT_EQ(check_stream_start(h.stream), 1);
    h.create_ring();
    int completed = 0;
    StepResult last = STEP_GOES_ON;
    for (int steps = 0; last != STEP_SEQUENCE_END && steps < 10000; ++steps) {
      last = decode_step(0, h.stream, INDEX_FORWARD);
      completed += last != STEP_GOES_ON;
    }
    EXPECT_EQ(last, STEP_SEQUENCE_END);
    // Eight pictures (the last one cut short only loses its tail) and the
    // sequence end; the last picture is shown.
    const bool last_decoded = c.length > static_cast<std::size_t>(pictures[7].offset) + 8;
    EXPECT_EQ(completed, (last_decoded ? 8 : 7) + 1);
    ASSERT_FALSE(r.shown.empty());
    EXPECT_EQ(r.shown.back(), last_decoded ? 8 : 7);
    // Further steps meet the same end again.
    EXPECT_EQ(decode_step(0, h.stream, INDEX_FORWARD), STEP_SEQUENCE_END);
    decoder_setup.sink = PictureSink{};
    recording = nullptr;
  }
}

}  // namespace
