// AC-3 (liba52) and LPCM (our own) decoding of the sound of program and
// transport streams, against Debian's ffmpeg decode of the same files: sample
// rate, channels, length within one frame, level within 0.5 dB and agreement
// above 30 dB. Files are the committed fixtures and, for the formats the
// fixtures leave out, streams ffmpeg makes at test time. Then the LPCM
// packings by hand, the time stamps of AC-3 frames, and the track's choice
// among sound streams of different codings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_track.h"
#include "audio/sound_decoder.h"
#include "container/demux.h"
#include "tests/audio/pcm_compare.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string DATA = std::string(TEST_DATA_DIR) + "/";

std::vector<int16_t> ffmpeg_pcm(const std::string& path, int channels) {
  const std::string raw = command_output("ffmpeg -v error -i '" + path + "' -map 0:a -ac " +
                                         std::to_string(channels) + " -f s16le -acodec pcm_s16le -");
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  return pcm;
}

struct Decoded {
  std::vector<PcmBlock> blocks;
  std::vector<int16_t> pcm;
  int errors = 0;
  int coding = SOUND_NONE;
};

// The first sound stream of the file through the demultiplexer and the
// decoder of its coding.
Decoded decode_file(const std::string& path) {
  Decoded d;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return d;
  Demuxer demux;
  demux_open(demux, source_from_file(f));
  SoundDecoder dec;
  EXPECT_TRUE(sound_decoder_open(dec));
  DemuxPacket p;
  while (demux_next_packet(demux, p)) {
    if (p.coding == SOUND_NONE || p.coding == SOUND_DTS) continue;
    if (d.coding == SOUND_NONE) d.coding = p.coding;
    if (p.coding != d.coding || p.number != 0) continue;
    sound_decoder_feed(dec, p.coding, {p.lpcm_bits, p.lpcm_rate, p.lpcm_channels}, p.data,
                       static_cast<std::size_t>(p.size), p.pts != NO_TIME_STAMP, p.pts);
    PcmBlock block;
    while (sound_decoder_next_block(dec, block)) {
      d.blocks.push_back(block);
      d.pcm.insert(d.pcm.end(), block.samples.begin(), block.samples.end());
    }
  }
  d.errors = sound_decoder_errors(dec);
  sound_decoder_close(dec);
  demux_close(demux);
  std::fclose(f);
  return d;
}

struct SoundCase {
  const char* name;
  const char* make;  // ffmpeg arguments that make it (output format and codec), or null: a fixture
  int coding;
  long rate;
  int channels;
  long frame;        // samples per channel in one frame (length tolerance)
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class DvdSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(DvdSound, MatchesFfmpegInFormatLengthAndLevel) {
  const SoundCase& c = GetParam();
  ScratchDir dir;
  std::string path = DATA + c.name;
  if (c.make != nullptr) {
    path = dir.path() + "/" + c.name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000:duration=0.8 -t 0.8 -map 0:v "
                                "-map 1:a -c:v mpeg1video " + std::string(c.make) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const Decoded d = decode_file(path);
  const std::vector<int16_t> ref = ffmpeg_pcm(path, c.channels);
  ASSERT_FALSE(d.blocks.empty());
  ASSERT_FALSE(ref.empty()) << "ffmpeg decoded nothing";
  EXPECT_EQ(d.coding, c.coding);
  for (const PcmBlock& b : d.blocks) {
    ASSERT_EQ(b.rate, c.rate);
    ASSERT_EQ(b.channels, c.channels);
  }
  EXPECT_EQ(d.errors, 0);
  const long ours = long(d.pcm.size()) / c.channels, theirs = long(ref.size()) / c.channels;
  EXPECT_LE(std::labs(ours - theirs), c.frame) << ours << " vs " << theirs;
  const double level = rms_db(d.pcm), agreement = agreement_db(d.pcm, ref);
  EXPECT_NEAR(level, rms_db(ref), 0.5);
  EXPECT_GT(level, 40.0) << "a tone, not silence";
  EXPECT_GT(agreement, 30.0);
  std::printf("%s: %ld samples against %ld, level %+.3f dB, agreement %.1f dB\n", c.name, ours, theirs,
              level - rms_db(ref), agreement);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DvdSound,
    ::testing::Values(SoundCase{"clip-ac3.vob", nullptr, SOUND_AC3, 48000, 2, 1536},
                      SoundCase{"clip-ac3.ts", nullptr, SOUND_AC3, 48000, 2, 1536},
                      SoundCase{"clip-lpcm.vob", nullptr, SOUND_LPCM, 48000, 1, 80},
                      SoundCase{"clip-ac3-mplex.vob", nullptr, SOUND_AC3, 48000, 2, 1536},
                      SoundCase{"clip-lpcm-mplex.vob", nullptr, SOUND_LPCM, 48000, 2, 80},
                      SoundCase{"ac3-mono.vob", "-c:a ac3 -ac 1 -f vob", SOUND_AC3, 48000, 1, 1536},
                      SoundCase{"ac3-44100.ts", "-c:a ac3 -ar 44100 -ac 2 -f mpegts", SOUND_AC3, 44100, 2, 1536},
                      SoundCase{"ac3-dvb.ts", "-c:a ac3 -ac 2 -f mpegts -mpegts_flags system_b", SOUND_AC3,
                                48000, 2, 1536},
                      SoundCase{"lpcm-16-stereo.vob", "-c:a pcm_dvd -ac 2 -f vob", SOUND_LPCM, 48000, 2, 80},
                      SoundCase{"lpcm-24-stereo.vob", "-c:a pcm_dvd -sample_fmt s32 -ac 2 -f vob", SOUND_LPCM,
                                48000, 2, 80},
                      SoundCase{"lpcm-24-mono.vob", "-c:a pcm_dvd -sample_fmt s32 -ac 1 -f vob", SOUND_LPCM,
                                48000, 1, 80},
                      SoundCase{"lpcm-96k.vob", "-c:a pcm_dvd -ar 96000 -ac 2 -f vob", SOUND_LPCM, 96000, 2, 160}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The packings by hand: a group of two 24-bit or 20-bit samples of each
// channel (stereo: L0 R0 L1 R1), the upper 16 bits first, then the low bits.
TEST(Lpcm, GroupsOfTwentyAndTwentyFourBits) {
  struct Case {
    const char* what;
    LpcmFormat format;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> samples;
  } cases[] = {
      {"16-bit stereo", {16, 48000, 2}, {0x12, 0x34, 0xFE, 0xDC, 0x00, 0x01, 0x80, 0x00}, {0x1234, -292, 1, -32768}},
      {"24-bit stereo", {24, 48000, 2},
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x7F, 0xFF, 0x01, 0x02, 0x03, 0x04},
       {0x1234, 0x5678, static_cast<int16_t>(0x9ABC), 0x7FFF}},
      {"20-bit stereo", {20, 48000, 2}, {0x00, 0x10, 0x00, 0x20, 0xFF, 0xF0, 0x00, 0x40, 0xAB, 0xCD},
       {0x0010, 0x0020, static_cast<int16_t>(0xFFF0), 0x0040}},
      {"24-bit mono: two samples a group", {24, 48000, 1}, {0x00, 0x01, 0x00, 0x02, 9, 9, 0x00, 0x03, 0x00, 0x04, 9, 9},
       {1, 2, 3, 4}},
      {"a part group waits for the next packet", {24, 48000, 2}, {0x00, 0x01, 0x00, 0x02, 0x00}, {}},
      {"more than two channels: the front pair", {16, 48000, 4}, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8},
       {1, 2, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LpcmDecoder dec;
    lpcm_feed(dec, c.format, c.bytes.data(), c.bytes.size(), true, 90000);
    PcmBlock b;
    const bool got = lpcm_next_block(dec, b);
    EXPECT_EQ(got, !c.samples.empty());
    if (!got) continue;
    EXPECT_EQ(b.samples, c.samples);
    EXPECT_DOUBLE_EQ(b.media_time, 1.0);
    EXPECT_EQ(b.rate, c.format.rate);
  }
  // A part group carried over: the next packet's stamp is that of its first
  // byte, so the group that began before starts earlier.
  LpcmDecoder dec;
  const LpcmFormat f{16, 48000, 2};
  const uint8_t first[6] = {0, 1, 0, 2, 0, 3};
  const uint8_t second[6] = {0, 4, 0, 5, 0, 6};
  lpcm_feed(dec, f, first, 6, true, 90000);
  PcmBlock b;
  ASSERT_TRUE(lpcm_next_block(dec, b));
  EXPECT_EQ(b.samples, (std::vector<int16_t>{1, 2}));
  lpcm_feed(dec, f, second, 6, true, 90000 + 90);
  ASSERT_TRUE(lpcm_next_block(dec, b));
  EXPECT_EQ(b.samples, (std::vector<int16_t>{3, 4, 5, 6}));
  EXPECT_NEAR(b.media_time, 1.001 - 2.0 / 192000, 1e-9);
}

// An AC-3 frame takes the stamp of the packet its sync word begins in; the
// next frames are counted on, 1536 samples each.
TEST(Ac3, StampGoesToTheFrameBeginningInItsPacket) {
  Decoded whole = decode_file(DATA + "clip-ac3.vob");
  ASSERT_GT(whole.blocks.size(), 10u);
  for (std::size_t i = 1; i < whole.blocks.size(); ++i)
    EXPECT_NEAR(whole.blocks[i].media_time, whole.blocks[i - 1].media_time + 1536.0 / 48000, 2e-3) << i;
  // The frames' bytes, fed in odd packets with stamps.
  const std::string frames = command_output("ffmpeg -v error -i '" + DATA + "clip-ac3.vob' -map 0:a -c copy -f ac3 -");
  ASSERT_GT(frames.size(), 3000u);
  Ac3Decoder dec;
  ASSERT_TRUE(ac3_decoder_open(dec));
  const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
  // 96 kbit/s at 48 kHz: 384-byte frames.
  ac3_feed(dec, bytes, 100, true, 900000);     // the first frame begins here: 10 s
  ac3_feed(dec, bytes + 100, 280, true, 1);    // no frame begins in it: unused
  ac3_feed(dec, bytes + 380, frames.size() - 380, false, 0);
  PcmBlock b;
  ASSERT_TRUE(ac3_next_block(dec, b));
  EXPECT_DOUBLE_EQ(b.media_time, 10.0);
  EXPECT_EQ(b.frames(), 1536u);
  ASSERT_TRUE(ac3_next_block(dec, b));
  EXPECT_NEAR(b.media_time, 10.0 + 1536.0 / 48000, 1e-9);
  // Garbage in front of a frame is skipped and counted.
  ac3_decoder_reset(dec);
  std::vector<uint8_t> damaged(300, 0x0B);
  damaged.insert(damaged.end(), bytes, bytes + frames.size());
  ac3_feed(dec, damaged.data(), damaged.size(), false, 0);
  int decoded = 0;
  while (ac3_next_block(dec, b)) ++decoded;
  EXPECT_EQ(decoded, int(whole.blocks.size()));
  EXPECT_GT(dec.errors, 0);
  ac3_decoder_close(dec);
}

// -audio N names stream N of whatever coding: 0xC0+N, the sub-streams
// 0x80+N and 0xA0+N (on a DVD one number belongs to one stream), in a
// transport stream the programme's N-th sound stream of any coding; a
// number that is not there gives no sound.
TEST(SoundTrackChoice, NumberAmongTheSoundStreams) {
  ScratchDir dir;
  const std::string tones = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 "
                            "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=0.5 -map 0:a -map 1:a ";
  struct Choice {
    int choice;
    int number;  // -1: no sound
    int coding;
    long rate;
  };
  struct File {
    const char* name;
    const char* codecs;
    std::vector<Choice> choices;
  } files[] = {
      {"two-ac3.vob", "-c:a ac3 -f vob",
       {{0, 0, SOUND_AC3, 48000}, {1, 1, SOUND_AC3, 44100}, {2, -1, SOUND_NONE, 0}}},
      {"mp2-ac3.ts", "-c:a:0 mp2 -c:a:1 ac3 -f mpegts",
       {{0, 0, SOUND_MPEG_AUDIO, 48000}, {1, 1, SOUND_AC3, 44100}, {2, -1, SOUND_NONE, 0}}},
      {"ac3-mp2.ts", "-c:a:0 ac3 -c:a:1 mp2 -f mpegts",
       {{AUDIO_ANY, 0, SOUND_AC3, 48000}, {1, 1, SOUND_MPEG_AUDIO, 44100}}},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = dir.path() + "/" + file.name;
    ASSERT_EQ(std::system((tones + file.codecs + " '" + path + "'").c_str()), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    static Demuxer demux;
    demux_open(demux, source_from_file(f));
    for (const Choice& c : file.choices) {
      SCOPED_TRACE(c.choice);
      ASSERT_EQ(demux_rewind(demux), 0);
      static std::vector<PcmBlock> written;
      written.clear();
      AudioTrack t;
      t.write = [](const PcmBlock& b) { written.push_back(b); };
      auto next = [](void*, AudioPacket& out) {
        DemuxPacket p;
        if (!demux_next_packet(demux, p)) return 0;
        out = audio_packet(demux, p);
        return 1;
      };
      ASSERT_TRUE(track_open(t, {next, nullptr}, c.choice));
      while (track_state(t) != TRACK_ENDED) track_pump(t, 1.0);
      EXPECT_EQ(t.number, c.number);
      EXPECT_EQ(written.empty(), c.number < 0);
      for (const PcmBlock& b : written) ASSERT_EQ(b.rate, c.rate);
      if (c.number >= 0) {
        EXPECT_EQ(t.coding, c.coding);
      }
      track_close(t);
    }
    demux_close(demux);
    std::fclose(f);
  }
}

}  // namespace
