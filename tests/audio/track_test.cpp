// The audio track without a sound server: blocks written to a recorder
// instead of the output. Packets are built from the Layer II fixtures,
// three frames each with the first frame's time stamp, interleaved with
// video packets that carry only a time stamp.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "audio/audio_track.h"

namespace {

const std::string DATA = std::string(TEST_DATA_DIR) + "/audio/";

struct Packet {
  int stream_id;
  bool has_pts;
  int64_t pts;
  std::vector<uint8_t> data;
};

// Layer II frames of a file, by their headers (ISO/IEC 11172-3 2.4.2.3 and
// 13818-3 for the lower rates): 144 * bitrate / rate bytes plus the padding
// byte.
std::vector<std::vector<uint8_t>> layer2_frames(const std::string& name) {
  std::ifstream in(DATA + name, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  static const int kbps1[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int rate1[] = {44100, 48000, 32000};
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t at = 0; at + 4 <= b.size();) {
    EXPECT_EQ(b[at], 0xFF) << at;
    if (b[at] != 0xFF) break;
    const bool mpeg1 = (b[at + 1] & 0x08) != 0;
    // The table first, then the subscript: GCC 12's shift check miscompiles a
    // shifted subscript of a conditional array, (c ? t1 : t2)[x >> 4].
    const int* kbps_table = mpeg1 ? kbps1 : kbps2;
    const int kbps = kbps_table[b[at + 2] >> 4];
    const int rate = rate1[(b[at + 2] >> 2) & 3] / (mpeg1 ? 1 : 2);
    const std::size_t size = 144000 * kbps / rate + ((b[at + 2] >> 1) & 1);
    frames.emplace_back(b.begin() + at, b.begin() + std::min(b.size(), at + size));
    at += size;
  }
  return frames;
}

// Packets of `id`, three frames each, the first stamped at `start` seconds.
std::vector<Packet> audio_packets(const std::string& name, int id, double start, double frame_seconds) {
  std::vector<std::vector<uint8_t>> frames = layer2_frames(name);
  std::vector<Packet> packets;
  for (std::size_t i = 0; i < frames.size(); i += 3) {
    Packet p{id, true, int64_t(std::llround((start + i * frame_seconds) * 90000)), {}};
    for (std::size_t k = i; k < std::min(frames.size(), i + 3); ++k)
      p.data.insert(p.data.end(), frames[k].begin(), frames[k].end());
    packets.push_back(p);
  }
  return packets;
}

constexpr double TONE_FRAME = 1152.0 / 44100;  // tone440-l2-44100-stereo.mp2
constexpr double MONO_FRAME = 1152.0 / 24000;  // l2-24000-mono.mp2

struct Source {
  std::vector<Packet> packets;
  std::size_t next = 0;
  static int read(void* user, AudioPacket& out) {
    Source& s = *static_cast<Source*>(user);
    if (s.next >= s.packets.size()) return 0;
    const Packet& p = s.packets[s.next++];
    out = {p.stream_id, p.has_pts, p.pts, p.data.data(), int(p.data.size())};
    return 1;
  }
};

std::vector<PcmBlock> written;
void record(const PcmBlock& b) { written.push_back(b); }

// Runs a track over `source` to its end and returns what it wrote.
std::vector<PcmBlock> play(Source& source, int choice, AudioTrack& t) {
  written.clear();
  t.write = record;
  EXPECT_TRUE(track_open(t, {Source::read, &source}, choice));
  while (track_state(t) != TRACK_ENDED) track_pump(t, 1.0);
  return written;
}

double length(const std::vector<PcmBlock>& blocks) {
  double s = 0;
  for (const PcmBlock& b : blocks) s += double(b.frames()) / b.rate;
  return s;
}

// Each block begins where the one before it ended.
void expect_contiguous(const std::vector<PcmBlock>& blocks) {
  for (std::size_t i = 1; i < blocks.size(); ++i)
    ASSERT_NEAR(blocks[i].media_time, blocks[i - 1].media_time + double(blocks[i - 1].frames()) / blocks[i - 1].rate, 1e-9) << i;
}

// The sound begins with the first picture: earlier audio is cut, a later
// start is preceded by silence.
TEST(AudioTrack, FirstBlockBeginsAtTheFirstPicture) {
  struct Case {
    double audio_start, video_start;
  } cases[] = {{1.0, 1.2}, {1.5, 1.20001}, {1.2, 1.2}};  // 0.29999 s of silence: no whole count of frames
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "audio " << c.audio_start << " video " << c.video_start);
    Source source;
    source.packets.push_back({0xE0, true, int64_t(c.video_start * 90000), {0, 0, 1, 0xB3}});
    for (const Packet& p : audio_packets("tone440-l2-44100-stereo.mp2", 0xC0, c.audio_start, TONE_FRAME))
      source.packets.push_back(p);
    AudioTrack t;
    std::vector<PcmBlock> blocks = play(source, AUDIO_ANY, t);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(t.video_time_known);
    EXPECT_NEAR(blocks.front().media_time, c.video_start, 1e-4);
    expect_contiguous(blocks);
    const double tone = 1.5;  // the fixture's length, to within a frame
    EXPECT_NEAR(blocks.back().media_time + double(blocks.back().frames()) / 44100, c.audio_start + tone, 0.03);
    if (c.audio_start > c.video_start) {
      int loud = 0;
      for (int16_t s : blocks.front().samples) loud += std::abs(s) > 0;
      EXPECT_EQ(loud, 0) << "silence first";
    }
    track_close(t);
  }
}

// Damaged and moved stamps on their way to the output: whatever the stamps
// say, the blocks written follow each other without a jump (the clock that
// paces the pictures never leaps or stands), beginning at the first
// picture. One packet an hour off or 4 s back, or a random stamp on every
// packet, leave the sound whole (1.5 s); a real move of the stream's time
// by 0.2 s is followed by padding or cutting the sound there; a move of
// 3 s is a discontinuity and goes unheard.
TEST(AudioTrack, DamagedStampsNeverMakeTheTimeLineJump) {
  const double video_start = 1.0;
  unsigned seed = 99;
  struct Case {
    const char* name;
    std::function<int64_t(std::size_t, int64_t)> stamp;  // packet index, true stamp
    double length;
  } cases[] = {
      {"an hour off", [](std::size_t i, int64_t pts) { return i == 6 ? pts + 3600 * 90000LL : pts; }, 1.5},
      {"4 s back", [](std::size_t i, int64_t pts) { return i == 6 ? pts - 4 * 90000LL : pts; }, 1.5},
      {"first an hour off", [](std::size_t i, int64_t pts) { return i == 0 ? pts + 3600 * 90000LL : pts; }, 1.5},
      {"random",
       [&seed](std::size_t, int64_t) {
         seed = seed * 1103515245u + 12345u;
         return int64_t(seed >> 1);
       },
       1.5},
      {"0.2 s on", [](std::size_t i, int64_t pts) { return i >= 6 ? pts + 18000 : pts; }, 1.7},
      {"0.2 s back", [](std::size_t i, int64_t pts) { return i >= 6 ? pts - 18000 : pts; }, 1.3},
      {"3 s on", [](std::size_t i, int64_t pts) { return i >= 6 ? pts + 3 * 90000LL : pts; }, 1.5},
      {"3 s back", [](std::size_t i, int64_t pts) { return i >= 6 ? pts - 3 * 90000LL : pts; }, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    source.packets.push_back({0xE0, true, int64_t(video_start * 90000), {0, 0, 1, 0xB3}});
    std::vector<Packet> audio = audio_packets("tone440-l2-44100-stereo.mp2", 0xC0, video_start, TONE_FRAME);
    for (std::size_t i = 0; i < audio.size(); ++i) {
      audio[i].pts = c.stamp(i, audio[i].pts);
      source.packets.push_back(audio[i]);
    }
    AudioTrack t;
    std::vector<PcmBlock> blocks = play(source, AUDIO_ANY, t);
    ASSERT_FALSE(blocks.empty());
    EXPECT_NEAR(blocks.front().media_time, video_start, 1e-4);
    expect_contiguous(blocks);
    EXPECT_NEAR(length(blocks), c.length, 0.03);
    track_close(t);
  }
}

// -audio N takes stream 0xC0 + N; without a choice the first audio stream
// met; a stream that is not there gives no sound and ends quietly.
TEST(AudioTrack, StreamChoice) {
  std::vector<Packet> a = audio_packets("tone440-l2-44100-stereo.mp2", 0xC0, 0, TONE_FRAME);
  std::vector<Packet> b = audio_packets("l2-24000-mono.mp2", 0xC1, 0, MONO_FRAME);
  Source source;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < b.size()) source.packets.push_back(b[i]);  // 0xC1 comes first in the file
    if (i < a.size()) source.packets.push_back(a[i]);
  }
  struct Case {
    int choice;
    int id;
    long rate;
  } cases[] = {{AUDIO_ANY, 0xC1, 24000}, {0, 0xC0, 44100}, {1, 0xC1, 24000}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    source.next = 0;
    AudioTrack t;
    std::vector<PcmBlock> blocks = play(source, c.choice, t);
    EXPECT_EQ(t.stream_id, c.id);
    EXPECT_EQ(blocks.empty(), c.id == 0);
    for (const PcmBlock& blk : blocks) ASSERT_EQ(blk.rate, c.rate);
    track_close(t);
  }
}

// A restart after the source moved: the next blocks begin at the restart's
// time (the landing picture's), cut from the packet before it.
TEST(AudioTrack, RestartBeginsAtTheLandingTime) {
  Source source;
  source.packets = audio_packets("tone440-l2-44100-stereo.mp2", 0xC0, 10.0, TONE_FRAME);
  AudioTrack t;
  written.clear();
  t.write = record;
  ASSERT_TRUE(track_open(t, {Source::read, &source}, AUDIO_ANY));
  track_pump(t, 1.0, 5);
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written.front().media_time, 10.0, 1e-4);
  // Seek: back to packet 10 (frame 30), restart at a time inside it.
  source.next = 10;
  const double landing = 10.0 + 31.5 * TONE_FRAME;
  track_restart(t, landing);
  written.clear();
  while (track_state(t) != TRACK_ENDED) track_pump(t, 1.0);
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written.front().media_time, landing, 1e-4);
  EXPECT_LT(written.front().frames(), 1152u);
  expect_contiguous(written);
  EXPECT_NEAR(length(written), 11.5 - landing, 0.03);
  track_close(t);
}

// The clock without a sound output runs on the monotonic clock from the
// restart's time.
TEST(AudioTrack, ClockRunsFromTheRestartTimeWithoutSound) {
  AudioTrack t;
  t.write = record;
  Source source;
  ASSERT_TRUE(track_open(t, {Source::read, &source}, AUDIO_ANY));
  track_restart(t, 42.0);
  const Microseconds first = track_clock_now(&t);
  EXPECT_GE(first, 42000000);
  EXPECT_LT(first, 42000000 + 500000);
  pause_milliseconds(20);
  EXPECT_GE(track_clock_now(&t) - first, 19000);
  track_close(t);
}

}  // namespace
