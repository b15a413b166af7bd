// MPEG audio decoding through libmpg123 against Debian's ffmpeg decode of the
// same fixtures (sample rate, channels, length, level and the samples
// themselves), time stamps carried to frames, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mpeg_audio.h"
#include "tests/audio/pcm_compare.h"

namespace {

const std::string DATA = std::string(TEST_DATA_DIR) + "/audio/";

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg's decode as interleaved 16-bit samples.
std::vector<int16_t> ffmpeg_pcm(const std::string& path) {
  std::string raw = command_output("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le -");
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  return pcm;
}

struct Decoded {
  std::vector<PcmBlock> blocks;
  std::vector<int16_t> pcm;  // all blocks' samples in order
  int errors = 0;
};

// Feeds `bytes` in packets of `packet` bytes (no time stamps) and collects
// every block.
Decoded decode(const std::vector<uint8_t>& bytes, std::size_t packet = 1000) {
  Decoded d;
  MpegAudioDecoder dec;
  EXPECT_TRUE(audio_decoder_open(dec));
  PcmBlock block;
  for (std::size_t at = 0; at < bytes.size(); at += packet) {
    audio_feed(dec, bytes.data() + at, std::min(packet, bytes.size() - at), false, 0);
    while (audio_next_block(dec, block)) {
      d.blocks.push_back(block);
      d.pcm.insert(d.pcm.end(), block.samples.begin(), block.samples.end());
    }
  }
  d.errors = dec.errors;
  audio_decoder_close(dec);
  return d;
}

struct Fixture {
  const char* file;
  int version, layer;
  long rate;
  int channels;
  bool joint;
  std::size_t frame_samples;  // samples per channel in one frame
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

class DecodeFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(DecodeFixture, MatchesFfmpegInFormatLengthAndLevel) {
  const Fixture& f = GetParam();
  const std::string path = DATA + f.file;
  Decoded d = decode(read_bytes(path));
  std::vector<int16_t> ref = ffmpeg_pcm(path);
  ASSERT_FALSE(d.blocks.empty());
  ASSERT_FALSE(ref.empty()) << "ffmpeg decoded nothing";
  for (const PcmBlock& b : d.blocks) {
    ASSERT_EQ(b.rate, f.rate);
    ASSERT_EQ(b.channels, f.channels);
    ASSERT_EQ(b.frames(), f.frame_samples);
  }
  EXPECT_EQ(d.errors, 0);
  // Length: ffmpeg decodes the same frames (at most one frame apart, for a
  // trailing frame one of them declines).
  const long ours = long(d.pcm.size()) / f.channels, theirs = long(ref.size()) / f.channels;
  EXPECT_LE(std::labs(ours - theirs), long(f.frame_samples)) << ours << " vs " << theirs;
  EXPECT_NEAR(rms_db(d.pcm), rms_db(ref), 0.5);
  EXPECT_GT(rms_db(d.pcm), 40.0) << "a tone, not silence";
  EXPECT_GT(agreement_db(d.pcm, ref), 30.0);

  MpegAudioDecoder dec;
  ASSERT_TRUE(audio_decoder_open(dec));
  std::vector<uint8_t> bytes = read_bytes(path);
  audio_feed(dec, bytes.data(), bytes.size(), false, 0);
  PcmBlock block;
  ASSERT_TRUE(audio_next_block(dec, block));
  EXPECT_EQ(dec.facts.version, f.version);
  EXPECT_EQ(dec.facts.layer, f.layer);
  EXPECT_EQ(dec.facts.rate, f.rate);
  EXPECT_EQ(dec.facts.channels, f.channels);
  EXPECT_EQ(dec.facts.joint_stereo, f.joint);
  audio_decoder_close(dec);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, DecodeFixture,
    ::testing::Values(Fixture{"l1-48000-stereo.mp1", 1, 1, 48000, 2, false, 384},
                      Fixture{"tone440-l2-44100-stereo.mp2", 1, 2, 44100, 2, false, 1152},
                      Fixture{"l2-24000-mono.mp2", 2, 2, 24000, 1, false, 1152},
                      Fixture{"l3-32000-joint.mp3", 1, 3, 32000, 2, true, 1152},
                      Fixture{"l3-22050-mono.mp3", 2, 3, 22050, 1, false, 576}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The tone fixture fed in packets of 1500 bytes (three or four frames
// each), with the offsets of its frames (from ffprobe) and, per packet, the
// first frame whose header begins in it.
struct Packetised {
  std::vector<uint8_t> bytes;
  std::vector<long> frame_at;
  std::vector<std::size_t> first_frame;  // per packet; frame_at.size() when none
  static constexpr std::size_t PACKET = 1500;
  static constexpr double FRAME_SECONDS = 1152.0 / 44100.0;
  Packetised() {
    const std::string path = DATA + "tone440-l2-44100-stereo.mp2";
    bytes = read_bytes(path);
    std::istringstream positions(
        command_output("ffprobe -v error -show_entries packet=pos -of csv=p=0 '" + path + "'"));
    for (long pos; positions >> pos;) frame_at.push_back(pos);
    for (std::size_t at = 0, k = 0; at < bytes.size(); at += PACKET) {
      while (k < frame_at.size() && std::size_t(frame_at[k]) < at) ++k;
      first_frame.push_back(k < frame_at.size() && std::size_t(frame_at[k]) < at + PACKET ? k : frame_at.size());
    }
  }
  std::size_t packets() const { return first_frame.size(); }
  // Decodes with packet i stamped stamp(i) when stamped(i); each frame's time.
  template <class Stamped, class Stamp>
  std::vector<PcmBlock> decode(Stamped stamped, Stamp stamp, int* faults = nullptr) const {
    MpegAudioDecoder dec;
    EXPECT_TRUE(audio_decoder_open(dec));
    std::vector<PcmBlock> blocks;
    PcmBlock block;
    for (std::size_t at = 0, i = 0; at < bytes.size(); at += PACKET, ++i) {
      audio_feed(dec, bytes.data() + at, std::min(PACKET, bytes.size() - at), stamped(i),
                 int64_t(std::llround(stamp(i) * AUDIO_PTS_HZ)));
      while (audio_next_block(dec, block)) blocks.push_back(block);
    }
    if (faults) *faults = dec.stamp_faults;
    audio_decoder_close(dec);
    return blocks;
  }
};

// A packet's time stamp belongs to the first frame whose header begins in
// it; the frames after it are timed by their samples. No stamp on the
// first two packets (their frames count from 0, untimed); from the third
// on each packet carries the time of that frame on a time line where it
// begins at 100 s: a stamp given to another frame would move every time
// after it by a frame.
TEST(AudioTimeStamps, StampGoesToTheFirstFrameBeginningInItsPacket) {
  const Packetised p;
  ASSERT_GT(p.frame_at.size(), 30u);
  const std::size_t k0 = p.first_frame[2];
  std::vector<PcmBlock> blocks = p.decode([](std::size_t i) { return i >= 2; }, [&](std::size_t i) {
    return 100.0 + (double(p.first_frame[i]) - double(k0)) * Packetised::FRAME_SECONDS;
  });
  ASSERT_GE(blocks.size(), p.frame_at.size() - 1);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const double expected = k < k0 ? double(k) * Packetised::FRAME_SECONDS
                                   : 100.0 + double(k - k0) * Packetised::FRAME_SECONDS;
    EXPECT_NEAR(blocks[k].media_time, expected, 1e-6) << "frame " << k;
    EXPECT_EQ(blocks[k].timed, k >= k0) << "frame " << k;
  }
}

// Damaged stamps against the sample count: one stamp an hour off, one 4 s
// back, a random stamp on every packet: the frames keep the counted times
// from the first stamp, and the stamps are counted as faults. A move of the
// time that the next stamp confirms (0.2 s on, 3 s back, from packet 8 on)
// is taken from the second stamp that shows it.
TEST(AudioTimeStamps, OneDamagedStampNeverMovesTheTime) {
  const Packetised p;
  ASSERT_GT(p.packets(), 12u);
  const double base = 10.0;
  auto true_time = [&](std::size_t i) { return base + double(p.first_frame[i]) * Packetised::FRAME_SECONDS; };
  unsigned seed = 12345;
  auto random_stamp = [&seed](std::size_t) {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 4) % (1u << 26)) / 1000.0;  // 0 .. 67000 s
  };
  struct Case {
    const char* name;
    std::function<double(std::size_t)> stamp;
    double moved;         // the confirmed move (0: none)
    int faults_at_least;  // stamps ignored
  } cases[] = {
      {"an hour off", [&](std::size_t i) { return true_time(i) + (i == 8 ? 3600.0 : 0.0); }, 0, 1},
      {"4 s back", [&](std::size_t i) { return true_time(i) - (i == 8 ? 4.0 : 0.0); }, 0, 1},
      {"random", random_stamp, 0, int(p.packets()) - 3},
      {"0.2 s on", [&](std::size_t i) { return true_time(i) + (i >= 8 ? 0.2 : 0.0); }, 0.2, 0},
      {"3 s back", [&](std::size_t i) { return true_time(i) - (i >= 8 ? 3.0 : 0.0); }, -3.0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed = 12345;
    int faults = 0;
    std::vector<PcmBlock> blocks = p.decode([](std::size_t) { return true; }, c.stamp, &faults);
    ASSERT_GE(blocks.size(), p.frame_at.size() - 1);
    const double first = blocks.front().media_time;
    const std::size_t moved_at = p.first_frame[9];  // the first frame of the confirming packet
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const double expected = first + double(k) * Packetised::FRAME_SECONDS + (k >= moved_at ? c.moved : 0.0);
      ASSERT_NEAR(blocks[k].media_time, expected, 2e-5) << "frame " << k;  // stamps count 90 kHz ticks
    }
    EXPECT_GE(faults, c.faults_at_least);
    if (c.faults_at_least == 0) {
      EXPECT_EQ(faults, 0);
    }
  }
}

// Garbage in the middle and a stream cut inside a frame: decoding goes on
// after the damage and stops quietly at the cut.
TEST(AudioDamage, GarbageIsSkippedAndDecodingGoesOn) {
  std::vector<uint8_t> bytes = read_bytes(DATA + "tone440-l2-44100-stereo.mp2");
  const std::size_t intact = decode(bytes).pcm.size();
  uint32_t seed = 12345;
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 700; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = uint8_t(seed >> 16);
  }
  bytes.resize(bytes.size() - 200);
  Decoded d = decode(bytes, 333);
  ASSERT_FALSE(d.blocks.empty());
  EXPECT_LT(d.pcm.size(), intact);
  EXPECT_GT(d.pcm.size(), intact * 3 / 4) << "frames after the garbage decode";
  for (const PcmBlock& b : d.blocks) EXPECT_EQ(b.frames(), 1152u);
}

// Two streams back to back, the second at another rate and channel count:
// the blocks change format where the second begins, none is resampled.
TEST(AudioDamage, RateChangeShowsInTheBlocks) {
  std::vector<uint8_t> first = read_bytes(DATA + "l2-24000-mono.mp2");
  std::vector<uint8_t> second = read_bytes(DATA + "tone440-l2-44100-stereo.mp2");
  const std::size_t first_blocks = decode(first).blocks.size();
  const std::size_t second_blocks = decode(second).blocks.size();
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  Decoded d = decode(both);
  std::size_t mono = 0, stereo = 0;
  bool changed_back = false;
  for (const PcmBlock& b : d.blocks) {
    if (b.rate == 24000 && b.channels == 1) {
      ++mono;
      changed_back = changed_back || stereo > 0;
    } else if (b.rate == 44100 && b.channels == 2) {
      ++stereo;
    } else {
      ADD_FAILURE() << b.rate << " Hz, " << b.channels << " channels";
    }
  }
  EXPECT_FALSE(changed_back);
  EXPECT_NEAR(double(mono), double(first_blocks), 1);
  EXPECT_NEAR(double(stereo), double(second_blocks), 1);
}

// After a reset the decoder starts afresh: no bytes or stamps of before.
TEST(AudioTimeStamps, ResetForgetsBufferedInputAndStamps) {
  std::vector<uint8_t> bytes = read_bytes(DATA + "tone440-l2-44100-stereo.mp2");
  MpegAudioDecoder dec;
  ASSERT_TRUE(audio_decoder_open(dec));
  audio_feed(dec, bytes.data(), 5000, true, int64_t(7 * AUDIO_PTS_HZ));
  PcmBlock block;
  ASSERT_TRUE(audio_next_block(dec, block));
  EXPECT_DOUBLE_EQ(block.media_time, 7.0);
  audio_decoder_reset(dec);
  // Resume at a frame boundary further on, as a seek would.
  const std::size_t resume = 418 * 20;
  std::size_t start = resume;
  while (start + 1 < bytes.size() && !(bytes[start] == 0xFF && (bytes[start + 1] & 0xF0) == 0xF0)) ++start;
  audio_feed(dec, bytes.data() + start, bytes.size() - start, true, int64_t(3 * AUDIO_PTS_HZ));
  ASSERT_TRUE(audio_next_block(dec, block));
  EXPECT_DOUBLE_EQ(block.media_time, 3.0);
  EXPECT_TRUE(block.timed);
  int more = 1;
  while (audio_next_block(dec, block)) ++more;
  EXPECT_NEAR(more, (bytes.size() - start) / 417.0, 2);
  audio_decoder_close(dec);
}

}  // namespace
