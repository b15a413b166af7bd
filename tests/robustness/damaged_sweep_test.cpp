// Every fixture cut short at many offsets and damaged by a fixed set of
// seeded bit flips, decoded from the start as the player plays and through
// the position index: no crash or memory fault (the sanitizer run of the
// suite), every decode ends at the sequence end within a bounded number of
// steps, and the stream start check accepts exactly the cuts that keep the
// first picture start code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "tests/robustness/robust_support.h"

namespace {

const char* const fixtures[] = {"ipb.m1v",      "intra.m1v",     "ponly.m1v", "oddsize.m1v",
                                "matrices.m1v", "closedgop.m1v", "opengop.m1v",
                                // ISO/IEC 13818-2: progressive, the coding
                                // options, interlaced with dual prime.
                                "mpeg2-ipb.m2v", "mpeg2-options.m2v", "mpeg2enc-dualprime.m2v"};

// A hang guard, not a timing check: a decode that cannot end would otherwise
// stall the suite until ctest's timeout.
struct HangGuard {
  HangGuard() { alarm(240); }
  ~HangGuard() { alarm(0); }
};

// The sequence header (and whatever precedes the first group) followed by the
// stream's last group: cutting this in its last kilobyte meets the same end
// of data inside the same pictures as cutting the whole fixture, at a
// fraction of the decoding.
Bytes last_group(const Bytes& b) {
  long first = find_start_code(b, 0xB8);
  long last = first;
  for (long g = first; g >= 0; g = find_start_code(b, 0xB8, static_cast<std::size_t>(g) + 4))
    last = g;
  if (first < 0 || last == first) return b;
  Bytes tail(b.begin(), b.begin() + first);
  tail.insert(tail.end(), b.begin() + last, b.end());
  return tail;
}

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

class Sweep : public testing::TestWithParam<const char*> {};

TEST_P(Sweep, TruncatedStreamsEndAtTheSequenceEnd) {
  HangGuard guard;
  const Bytes full = read_fixture(GetParam());
  ASSERT_GT(full.size(), 4096u);
  const long first_picture = find_start_code(full, 0x00);
  ASSERT_GT(first_picture, 0);
  const DecodeResult whole = decode_bytes(full);
  ASSERT_TRUE(whole.started);
  ASSERT_GT(whole.steps, 0);

  // The start check accepts a cut when, after the sequence header that opens
  // it, the first picture start code is in it, or is completed by the zero
  // bytes that pad a partial last word (a cut right after a start code prefix
  // reads as a picture start code).
  auto accepted = [](const Bytes& cut, long picture_code) {
    Bytes padded = cut;
    padded.resize((cut.size() + 3) / 4 * 4, 0);
    const long p = find_start_code(padded, 0x00, 4);
    return p >= 0 && p <= picture_code;
  };
  auto check_cut = [&](const Bytes& stream, std::size_t n, long picture_code, long most,
                       long least = 0) {
    const Bytes cut = prefix(stream, n);
    const DecodeResult r = decode_bytes(cut);
    EXPECT_EQ(r.started, accepted(cut, picture_code)) << "cut at " << n;
    if (!r.started) return;
    EXPECT_GT(r.steps, 0) << "cut at " << n << ": no sequence end within the step budget";
    EXPECT_LE(r.completed, most) << "cut at " << n;
    EXPECT_GE(r.completed, least) << "cut at " << n;
  };
  // Every byte of the first kilobyte (headers and the first picture's start).
  for (std::size_t n = 0; n <= 1024; ++n) check_cut(full, n, first_picture, whole.completed);
  // Every byte of the last kilobyte, on the last group behind the headers.
  const Bytes tail = last_group(full);
  const long tail_picture = find_start_code(tail, 0x00);
  const DecodeResult tail_whole = decode_bytes(tail);
  ASSERT_TRUE(tail_whole.started);
  // Once the last picture's first slice header is in, the cut picture is
  // still completed (its lost macroblocks are a damaged slice like any other):
  // the cut stream completes as many pictures as the whole one.
  long last_picture = tail_picture;
  for (long p = tail_picture; p >= 0; p = find_start_code(tail, 0x00, p + 4)) last_picture = p;
  const long last_slice = find_start_code(tail, 0x01, last_picture);
  ASSERT_GT(last_slice, last_picture);
  for (std::size_t n = tail.size() - 1024; n <= tail.size(); ++n) {
    const bool in_last_slices = static_cast<long>(n) >= last_slice + 5;
    check_cut(tail, n, tail_picture, tail_whole.completed,
              in_last_slices ? tail_whole.completed : 0);
  }
  // A sample of cuts through the whole stream.
  for (std::size_t n = 1024; n < full.size(); n += full.size() / 61 + 1)
    check_cut(full, n, first_picture, whole.completed);
}

// Seeded damage: a few flipped bits anywhere, decoded in each of the
// thirteen dither modes in turn, with the player's buffer and with a small
// one; then played through the index with small backward chunks. The memory
// files can always be sought, so no seek of the index fails.
TEST_P(Sweep, BitFlippedStreamsEndAtTheSequenceEnd) {
  HangGuard guard;
  const Bytes full = read_fixture(GetParam());
  std::mt19937 random(20261222u);
  for (int round = 0; round < 48; ++round) {
    Bytes damaged = full;
    const int flips = 1 + round % 4;
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = random() % damaged.size();
      damaged[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    const int mode = dither_words[round % DITHER_WORD_COUNT].mode;
    const int buffer = round % 2 ? STREAM_BUFFER_BYTES : 1024;
    const DecodeResult r = decode_bytes(damaged, mode, buffer);
    if (r.started) {
      EXPECT_GT(r.steps, 0) << "round " << round << ": no sequence end";
    }
    if (round % 4 == 0) {
      const int s = play_script(damaged, "play 7, fr 3, ff 2, fr 5, rewind, ff 3, play 4",
                                12 + round % 53);
      EXPECT_TRUE(s == 0 || s == -2) << "round " << round << ": index script ended with " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Sweep, testing::ValuesIn(fixtures),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Cuts played through the index: restarts, fast forward and fast reverse on
// a stream whose end is missing.
TEST(SweepIndex, TruncatedStreamsPlayThroughTheIndex) {
  HangGuard guard;
  for (const char* name : {"ipb.m1v", "opengop.m1v", "closedgop.m1v"}) {
    const Bytes full = read_fixture(name);
    for (std::size_t n = 2048; n < full.size(); n += full.size() / 17 + 1) {
      const int s = play_script(prefix(full, n),
                                "play 20, fr 4, ff 9, fr 20, rewind, ff 30, play 3", 40);
      EXPECT_EQ(s, 0) << name << " cut at " << n;
    }
  }
}

// The same damage through decode_frames, as a process: the exit status and
// the message on standard error, for plain play and for the index script.
struct ProgramRun {
  int status;
  std::string errors;
};
ProgramRun run_decode_frames(const Bytes& stream, const std::string& options) {
  // Named by process: two runs of the suite at once share the directory.
  const std::string base = testing::TempDir() + "/robust-damaged-" + std::to_string(getpid());
  const std::string in = base + ".m1v", err = base + ".err";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!stream.empty()) std::fwrite(stream.data(), 1, stream.size(), f);
  std::fclose(f);
  const std::string command = std::string(BIN_DIR) + "/decode_frames " + options + " '" + in +
                              "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  std::FILE* e = std::fopen(err.c_str(), "rb");
  std::string text;
  for (int c; (c = std::fgetc(e)) != EOF;) text += static_cast<char>(c);
  std::fclose(e);
  std::remove(in.c_str());
  std::remove(err.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

TEST(SweepProgram, DecodeFramesEndsWithADefinedStatus) {
  HangGuard guard;
  const Bytes ipb = read_fixture("ipb.m1v");
  Bytes flipped = ipb;
  std::mt19937 random(7u);
  for (int i = 0; i < 12; ++i) flipped[random() % flipped.size()] ^= 0x10;
  const std::string refused = "This is not a valid MPEG stream.\n";
  const struct {
    const char* name;
    Bytes stream;
    const char* options;
    int status;
    bool plays;  // ends with the summary line
  } runs[] = {
      {"empty file", {}, "", 1, false},
      {"cut in the sequence header", prefix(ipb, 9), "", 1, false},
      {"cut before the first picture", prefix(ipb, 19), "-script 'play, fr 2'", 1, false},
      {"cut in a picture", prefix(ipb, ipb.size() / 2 + 3), "-dither fs4", 0, true},
      {"cut in a picture, index script", prefix(ipb, ipb.size() / 2 + 3),
       "-script 'play 12, fr 3, ff 2, rewind, ff 9'", 0, true},
      {"flipped bits", flipped, "-dither mbordered", 0, true},
      {"flipped bits, looped", flipped, "-loop 3 -script 'play 40, fr 6, ff 6'", 0, true},
  };
  for (const auto& r : runs) {
    const ProgramRun got = run_decode_frames(r.stream, r.options);
    EXPECT_EQ(got.status, r.status) << r.name << "\n" << got.errors;
    if (r.plays) {
      EXPECT_NE(got.errors.find("pictures: "), std::string::npos) << r.name;
    } else {
      EXPECT_EQ(got.errors, refused) << r.name;
    }
  }
}

}  // namespace
