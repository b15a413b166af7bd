// The sound output through a PulseAudio server of the test's own: what the
// null sink plays (recorded from its monitor) and the audio clock, for
// playing, cork, flush with a change of rate, and no server at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/mpeg_audio.h"
#include "audio/sound_output.h"
#include "tests/support/pulse_server.h"

namespace {

using namespace std::chrono_literals;
using pulse_test::RECORD_RATE;
const std::string DATA = std::string(TEST_DATA_DIR) + "/audio/";

std::vector<PcmBlock> decode_file(const std::string& name, double start_time) {
  std::ifstream in(DATA + name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  MpegAudioDecoder dec;
  EXPECT_TRUE(audio_decoder_open(dec));
  audio_feed(dec, bytes.data(), bytes.size(), true, int64_t(start_time * AUDIO_PTS_HZ));
  std::vector<PcmBlock> blocks;
  PcmBlock block;
  while (audio_next_block(dec, block)) blocks.push_back(block);
  audio_decoder_close(dec);
  return blocks;
}

double seconds(long samples) { return double(samples) / RECORD_RATE; }

// Waits until the clock has run out (everything heard), at most `limit`;
// returns the clock readings taken on the way.
std::vector<double> clock_until_heard(std::chrono::milliseconds limit = 10s) {
  std::vector<double> readings;
  const auto end = std::chrono::steady_clock::now() + limit;
  double t;
  while (std::chrono::steady_clock::now() < end) {
    if (sound_clock(t))
      readings.push_back(t);
    else if (!readings.empty())
      break;
    std::this_thread::sleep_for(5ms);
  }
  return readings;
}

// Waits (at most 5 s) until the clock has reached `seconds`; returns its reading.
double wait_for_clock(double seconds) {
  double t = 0;
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!(sound_clock(t) && t >= seconds) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(5ms);
  return t;
}

class SoundServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new pulse_test::PulseServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << "pulseaudio did not start (packages pulseaudio, pulseaudio-utils)";
    ASSERT_TRUE(sound_open("vistrel-test"));
  }
  void TearDown() override { sound_close(); }
  static pulse_test::PulseServer* server_;
};
pulse_test::PulseServer* SoundServer::server_ = nullptr;

// A 1.5 s tone of 440 Hz is heard as 440 Hz for 1.5 s; the clock runs from
// the first block's time stamp to its end, never backwards, at the pace of
// the wall clock.
TEST_F(SoundServer, ToneIsHeardAtItsFrequencyAndLengthWithTheClockRunning) {
  pulse_test::Recording rec(*server_);
  const auto start = std::chrono::steady_clock::now();
  for (const PcmBlock& b : decode_file("tone440-l2-44100-stereo.mp2", 5.0)) sound_write(b);
  std::vector<double> clock = clock_until_heard();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(200ms);
  std::vector<int16_t> pcm = rec.stop();

  ASSERT_GT(clock.size(), 10u);
  EXPECT_NEAR(clock.front(), 5.0, 0.05);
  EXPECT_NEAR(clock.back(), 6.5, 0.1);
  for (std::size_t i = 1; i < clock.size(); ++i) ASSERT_GE(clock[i], clock[i - 1]) << i;
  EXPECT_NEAR(wall, 1.5, 0.5);

  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(seconds(runs[0].last - runs[0].first), 1.5, 0.1);
  std::vector<int16_t> tone(pcm.begin() + runs[0].first, pcm.begin() + runs[0].last);
  EXPECT_NEAR(pulse_test::dominant_frequency(tone, RECORD_RATE), 440, 3);
}

// Cork: silence at once and the clock stands; uncork: the rest is heard, so
// the tone still lasts 1.5 s in all, in two parts around the pause.
TEST_F(SoundServer, CorkSilencesAndStopsTheClockUncorkPlaysOn) {
  pulse_test::Recording rec(*server_);
  for (const PcmBlock& b : decode_file("tone440-l2-44100-stereo.mp2", 0.0)) sound_write(b);
  double t = wait_for_clock(0.5);
  ASSERT_GE(t, 0.5);
  sound_cork(true);
  std::this_thread::sleep_for(150ms);  // the cork reaches the server
  double at_pause = 0, later = 0;
  ASSERT_TRUE(sound_clock(at_pause));
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(sound_clock(later));
  EXPECT_NEAR(later, at_pause, 0.01) << "the clock stands while corked";
  EXPECT_LT(at_pause, t + 0.25);  // t: the reading just before the cork
  sound_cork(false);
  std::vector<double> clock = clock_until_heard();
  std::this_thread::sleep_for(200ms);
  std::vector<int16_t> pcm = rec.stop();

  ASSERT_FALSE(clock.empty());
  EXPECT_NEAR(clock.back(), 1.5, 0.1);
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(seconds(runs[1].first - runs[0].last), 0.6) << "silence while corked";
  EXPECT_NEAR(seconds(runs[0].last - runs[0].first + runs[1].last - runs[1].first), 1.5, 0.12);
}

// Play pressed before the server has answered the new stream's connect: a
// stream connected corked (the player holds the sound while paused) and
// uncorked at once plays, as one uncorked later does. Without the cork
// state sent as the stream becomes ready it stays corked and silent.
TEST_F(SoundServer, UncorkBeforeTheStreamIsReadyPlays) {
  pulse_test::Recording rec(*server_);
  sound_cork(true);
  for (const PcmBlock& b : decode_file("tone440-l2-44100-stereo.mp2", 3.0)) sound_write(b);
  sound_cork(false);  // the server has not answered the connect yet
  std::vector<double> clock = clock_until_heard(5s);
  std::this_thread::sleep_for(200ms);
  std::vector<int16_t> pcm = rec.stop();

  ASSERT_FALSE(clock.empty()) << "the stream never played";
  EXPECT_NEAR(clock.back(), 4.5, 0.1);
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(seconds(runs[0].last - runs[0].first), 1.5, 0.1);
}

// The stream's volume and mute on the server, set before its connect and
// while it plays: the level recorded from the sink is the server's
// (cubic) scale of the volume, and nothing is heard while muted.
TEST_F(SoundServer, VolumeAndMuteSetTheLevelOnTheServer) {
  auto rms = [](const std::vector<int16_t>& pcm, long from, long to) {
    double sum = 0;
    for (long i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(std::max(1L, to - from)));
  };
  std::vector<PcmBlock> tone = decode_file("tone440-l2-44100-stereo.mp2", 0.0);
  struct Case {
    double level;
    bool muted;
    bool live;  // changed while the stream plays rather than before it opens
    double ratio;  // recorded level against the full one
  } cases[] = {{1.0, false, false, 1.0}, {0.5, false, false, 0.125}, {0.5, false, true, 0.125},
               {1.0, true, false, 0.0}, {1.0, true, true, 0.0}};
  double full = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << (c.muted ? " muted" : "") << (c.live ? " live" : ""));
    sound_flush();
    sound_set_volume(c.live ? 1.0 : c.level, c.live ? false : c.muted);
    pulse_test::Recording rec(*server_);
    for (const PcmBlock& b : tone) sound_write(b);
    wait_for_clock(0.2);
    if (c.live) sound_set_volume(c.level, c.muted);
    // The level of the last 0.25 s, well after a change made at 0.2 s.
    wait_for_clock(0.7);
    std::vector<int16_t> pcm = rec.stop();
    sound_flush();
    ASSERT_GT(pcm.size(), size_t(RECORD_RATE / 2));
    const long end = long(pcm.size());
    const double level = rms(pcm, end - RECORD_RATE / 4, end);
    if (c.ratio == 1.0) {
      full = level;
      EXPECT_GT(full, 1000);
    } else if (c.ratio == 0.0) {
      EXPECT_LT(level, 30);
    } else {
      EXPECT_NEAR(level / full, c.ratio, c.ratio * 0.3);
    }
  }
  sound_set_volume(1.0, false);
}

// A flush drops what was not heard (the clock is unknown until new blocks
// play); blocks of another rate and channel count then play at their own
// rate: a 1000 Hz tone of 0.5 s at 24000 Hz mono.
TEST_F(SoundServer, FlushDropsTheRestAndANewRateReopensTheOutput) {
  pulse_test::Recording rec(*server_);
  for (const PcmBlock& b : decode_file("tone440-l2-44100-stereo.mp2", 0.0)) sound_write(b);
  double t = wait_for_clock(0.4);
  sound_flush();
  EXPECT_FALSE(sound_clock(t));
  std::this_thread::sleep_for(400ms);
  for (const PcmBlock& b : decode_file("l2-24000-mono.mp2", 20.0)) sound_write(b);
  std::vector<double> clock = clock_until_heard();
  std::this_thread::sleep_for(200ms);
  std::vector<int16_t> pcm = rec.stop();

  ASSERT_FALSE(clock.empty());
  EXPECT_NEAR(clock.front(), 20.0, 0.05);
  EXPECT_NEAR(clock.back(), 20.5, 0.1);
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 2u);
  // t: the reading just before the flush (0.4 s or later, as the test was
  // scheduled).
  EXPECT_NEAR(seconds(runs[0].last - runs[0].first), t, 0.15) << "the 440 Hz tone is cut";
  EXPECT_NEAR(seconds(runs[1].last - runs[1].first), 0.5, 0.1);
  std::vector<int16_t> first(pcm.begin() + runs[0].first, pcm.begin() + runs[0].last);
  std::vector<int16_t> second(pcm.begin() + runs[1].first, pcm.begin() + runs[1].last);
  EXPECT_NEAR(pulse_test::dominant_frequency(first, RECORD_RATE), 440, 3);
  EXPECT_NEAR(pulse_test::dominant_frequency(second, RECORD_RATE), 1000, 5);
}

// Closing ends the sound at once, whatever was queued.
TEST_F(SoundServer, CloseEndsTheSoundAtOnce) {
  pulse_test::Recording rec(*server_);
  for (const PcmBlock& b : decode_file("tone440-l2-44100-stereo.mp2", 0.0)) sound_write(b);
  double t = wait_for_clock(0.3);
  sound_close();
  EXPECT_FALSE(sound_clock(t));
  std::this_thread::sleep_for(1500ms);
  std::vector<int16_t> pcm = rec.stop();
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(seconds(runs[0].last - runs[0].first), t + 0.3);  // t: the reading before the close
}

// No server at the named socket: sound_open says so (bounded), and every
// other call is harmless.
TEST(SoundWithoutServer, OpenFailsAndTheRestDoesNothing) {
  setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-test-socket", 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sound_open("vistrel-test"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(sound_is_open());
  PcmBlock block;
  block.rate = 44100;
  block.channels = 2;
  block.samples.assign(2 * 1152, 1000);
  sound_write(block);
  sound_cork(true);
  sound_flush();
  double t;
  EXPECT_FALSE(sound_clock(t));
  EXPECT_EQ(sound_buffered_seconds(), 0.0);
  sound_close();
}

}  // namespace
