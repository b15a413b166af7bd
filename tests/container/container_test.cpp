// The demultiplexer: recognition by content, the video stream of every
// fixture against the one ffmpeg extracts, seeks by video-stream offset,
// pipes, audio packets with their time stamps, and small built streams,
// well formed and damaged, with their exact video stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "container/demux.h"
#include "tests/container/container_builder.h"
#include "tests/container/demux_reading.h"

namespace {

// Checks that the demuxer hands out exactly the video bytes a stream holds, whatever wraps them.
// Real fixtures, read from a file or through a pipe, are compared with what ffmpeg extracts;
// hand-built streams are compared with the payloads they were made from, so damage can be tested
// with a known outcome. The helpers return whole byte vectors, and a file that cannot be opened
// yields an empty one. Tests that seek around read the video to its end first, because the seeks
// go to offsets already read.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The exit status is dropped, so a failing command shows up only as short or empty output. The
// fixture and audio tests therefore demand a minimum size before they compare.
Bytes command_output(const std::string& command) {
  Bytes out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

std::string fixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

// What ffmpeg takes out of the file as the video elementary stream.
Bytes ffmpeg_video(const std::string& path) {
  return command_output("ffmpeg -hide_banner -loglevel quiet -i '" + path +
                        "' -map 0:v -c copy -f mpeg1video -");
}

// ---- the fixtures ----------------------------------------------------------

struct FixtureCase {
  const char* name;
  // The outermost wrapping, as demux_open returns it. For sector files it differs from the stream
  // inside: avseq-form2.dat is CONTAINER_CDXA around CONTAINER_SYSTEM.
  int kind;
  int system_kind;
};

class Fixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Fixture, VideoStreamIsFfmpegsAndSeeksResumeAtTheRightByte) {
  const FixtureCase c = GetParam();
  const std::string path = fixture(c.name);
  const Bytes expected = c.kind == CONTAINER_ELEMENTARY ? read_file(path) : ffmpeg_video(path);
  ASSERT_GT(expected.size(), 10000u);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Demuxer d;
  ASSERT_EQ(demux_open(d, source_from_file(f)), c.kind);
  if (c.kind == CONTAINER_ELEMENTARY) {
    demux_close(d);
    std::fclose(f);
    return;
  }
  EXPECT_EQ(d.system_kind, c.system_kind);
  EXPECT_EQ(read_video(d), expected);
  EXPECT_EQ(d.video_position, static_cast<std::int64_t>(expected.size()));

  // Seeks to offsets already read, backward and forward, each followed by a
  // read that crosses packets.
  const std::int64_t n = static_cast<std::int64_t>(expected.size());
  for (std::int64_t offset : {std::int64_t{0}, n / 2, std::int64_t{1}, n - 1, std::int64_t{2323},
                              n / 3 + 17, std::int64_t{2324}, n - 5000, n}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(demux_seek_video(d, offset), 0);
    Bytes buf(5000);
    const long got = demux_read_video(d, buf.data(), 5000);
    const long want = static_cast<long>(std::min<std::int64_t>(5000, n - offset));
    ASSERT_EQ(got, want);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, expected.begin() + offset));
    // The packet found for the offset holds a start code in the file.
    if (offset < n) {
      const std::int64_t at = demux_video_file_offset(d, offset);
      ASSERT_GE(at, 0);
      const Bytes file = read_file(path);
      if (c.kind == CONTAINER_TRANSPORT || c.kind == CONTAINER_M2TS)  // a transport packet
        EXPECT_EQ(file[at + (c.kind == CONTAINER_M2TS ? 4 : 0)], 0x47);
      else
        EXPECT_EQ(file[at] << 16 | file[at + 1] << 8 | file[at + 2], 1);
    }
  }
  EXPECT_EQ(demux_seek_video(d, n + 1), -1);  // beyond the stream
  demux_close(d);
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, Fixture,
    ::testing::Values(FixtureCase{"system-ffmpeg.mpg", CONTAINER_SYSTEM, CONTAINER_SYSTEM},
                      FixtureCase{"vcd-ffmpeg.mpg", CONTAINER_SYSTEM, CONTAINER_SYSTEM},
                      FixtureCase{"dvd-ffmpeg.mpg", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"program-ffmpeg.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"system-mplex.mpg", CONTAINER_SYSTEM, CONTAINER_SYSTEM},
                      FixtureCase{"vcd-mplex.mpg", CONTAINER_SYSTEM, CONTAINER_SYSTEM},
                      FixtureCase{"program-mplex.mpg", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"dvd-mplex.mpg", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"avseq-form2.dat", CONTAINER_CDXA, CONTAINER_SYSTEM},
                      FixtureCase{"sectors-form1.bin", CONTAINER_SECTORS, CONTAINER_SYSTEM},
                      FixtureCase{"clip-ffmpeg.ts", CONTAINER_TRANSPORT, CONTAINER_TRANSPORT},
                      FixtureCase{"clip-ffmpeg.m2ts", CONTAINER_M2TS, CONTAINER_M2TS},
                      FixtureCase{"clip-ac3.ts", CONTAINER_TRANSPORT, CONTAINER_TRANSPORT},
                      FixtureCase{"clip-ac3.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"clip-lpcm.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"clip-ac3-mplex.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"clip-lpcm-mplex.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"mpeg2-interlaced.ts", CONTAINER_TRANSPORT, CONTAINER_TRANSPORT},
                      FixtureCase{"mpeg2-interlaced.vob", CONTAINER_PROGRAM, CONTAINER_PROGRAM},
                      FixtureCase{"container-clip.m1v", CONTAINER_ELEMENTARY, 0}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A pipe cannot be sought: recognition hands its first bytes out again, the
// video stream is whole, and a seek elsewhere fails.
TEST(ContainerPipe, PipeIsRecognisedAndReadWhole) {
  for (const char* name : {"system-ffmpeg.mpg", "avseq-form2.dat", "clip-ffmpeg.m2ts", "container-clip.m1v"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    std::FILE* p = popen(("cat '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    Demuxer d;
    const int kind = demux_open(d, source_from_file(p));
    if (kind == CONTAINER_ELEMENTARY) {
      // The elementary stream reads from the source, the looked-at bytes first.
      Bytes all, buf(1000);
      long n;
      while ((n = source_read(d.source, buf.data(), 1000)) > 0) all.insert(all.end(), buf.begin(), buf.begin() + n);
      EXPECT_EQ(all, read_file(path));
    } else {
      EXPECT_EQ(read_video(d, 3000), ffmpeg_video(path));
      EXPECT_EQ(demux_seek_video(d, 0), -1);
      EXPECT_EQ(demux_seek_video(d, d.video_position), 0);
    }
    demux_close(d);
    pclose(p);
  }
}

// The audio packets, in order, with their time stamps; the same bytes reach
// a hook while the video stream is read.
struct HookLog {
  Bytes audio;
  int packets = 0;
};
void collect_audio(void* user, const DemuxPacket& p) {
  auto* log = static_cast<HookLog*>(user);
  if (p.stream_id < STREAM_ID_AUDIO_FIRST || p.stream_id > STREAM_ID_AUDIO_LAST) return;
  log->audio.insert(log->audio.end(), p.data, p.data + p.size);
  ++log->packets;
}

TEST(ContainerAudio, AudioPacketsInOrderWithTimeStamps) {
  for (const char* name : {"system-ffmpeg.mpg", "dvd-mplex.mpg", "avseq-form2.dat", "clip-ffmpeg.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const Bytes expected = command_output("ffmpeg -hide_banner -loglevel quiet -i '" + path +
                                          "' -map 0:a -c copy -f mp2 -");
    ASSERT_GT(expected.size(), 1000u);
    const Bytes file = read_file(path);
    Opened o(file);
    Bytes audio;
    std::int64_t last_pts = -1;
    int stamped = 0;
    DemuxPacket p;
    while (demux_next_packet(o.d, p)) {
      if (p.stream_id != STREAM_ID_AUDIO_FIRST) continue;
      audio.insert(audio.end(), p.data, p.data + p.size);
      if (p.pts != NO_TIME_STAMP) {
        EXPECT_GT(p.pts, last_pts);
        last_pts = p.pts;
        ++stamped;
      }
    }
    EXPECT_EQ(audio, expected);
    EXPECT_GT(stamped, 0);

    ASSERT_EQ(demux_rewind(o.d), 0);
    HookLog log;
    o.d.packet_hook = collect_audio;
    o.d.hook_user = &log;
    read_video(o.d);
    EXPECT_EQ(log.audio, expected);
  }
}

// DVD sound in private stream 1: the sub-stream header is taken off, the
// coding, number and (for LPCM) the format are told; the AC-3 frames are
// those ffmpeg copies out, the LPCM samples (16-bit: the bytes themselves)
// those it decodes. In a transport stream the AC-3 frames come whole too.
TEST(ContainerAudio, PrivateStreamSoundTakenApart) {
  struct Case {
    const char* name;
    int coding;
    const char* ffmpeg_output;
    int lpcm_channels;
  } cases[] = {
      {"clip-ac3.vob", SOUND_AC3, "-c copy -f ac3", 0},
      {"clip-ac3.ts", SOUND_AC3, "-c copy -f ac3", 0},
      {"clip-lpcm.vob", SOUND_LPCM, "-f s16be", 1},
      {"clip-ac3-mplex.vob", SOUND_AC3, "-c copy -f ac3", 0},
      {"clip-lpcm-mplex.vob", SOUND_LPCM, "-f s16be", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fixture(c.name);
    const Bytes expected = command_output("ffmpeg -hide_banner -loglevel quiet -i '" + path + "' -map 0:a " +
                                          c.ffmpeg_output + " -");
    ASSERT_GT(expected.size(), 1000u);
    const Bytes file = read_file(path);
    Opened o(file);
    Bytes sound;
    DemuxPacket p;
    while (demux_next_packet(o.d, p)) {
      if (p.coding == SOUND_NONE) continue;
      EXPECT_EQ(p.coding, c.coding);
      EXPECT_EQ(p.number, 0);
      if (c.coding == SOUND_LPCM) {
        EXPECT_EQ(p.lpcm_bits, 16);
        EXPECT_EQ(p.lpcm_rate, 48000);
        EXPECT_EQ(p.lpcm_channels, c.lpcm_channels);
      }
      sound.insert(sound.end(), p.data, p.data + p.size);
    }
    EXPECT_TRUE(sound == expected) << sound.size() << " bytes against " << expected.size();
    ASSERT_EQ(o.d.sounds.size(), 1u);
    EXPECT_EQ(o.d.sounds[0].coding, c.coding);
  }
}

// ---- built streams -----------------------------------------------------------

struct BuiltCase {
  const char* what;
  Bytes stream;
  Bytes video;  // the video stream expected
  int kind;
};

std::vector<BuiltCase> built_cases() {
  std::vector<BuiltCase> cases;
  // payload_bytes yields values from 0x10 to 0xD7, so no payload can fake a start code. Different
  // sizes and first bytes make a swapped or lost payload show.
  const Bytes a = payload_bytes(300, 1), b = payload_bytes(1000, 2), c = payload_bytes(77, 3);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
  };
  const Bytes abc = join({a, b, c});
  Mpeg1Header full{5, true, 90000, 86400};
  Mpeg1Header pts_only{0, false, 93003, -1};
  // The 99-byte payload after the program end code is absent from the expected video: reading
  // stops at that code.
  cases.push_back({"MPEG-1 header fields: stuffing, STD buffer, PTS and DTS",
                   join({mpeg1_pack(), system_header(), mpeg1_packet(0xE0, a, full),
                         mpeg1_packet(0xC0, payload_bytes(50, 9), pts_only),
                         mpeg1_packet(0xBE, Bytes(40, 0xFF)), mpeg1_packet(0xBF, payload_bytes(20, 4)),
                         mpeg1_pack(), mpeg1_packet(0xE0, b, {16, true, -1, -1}),
                         mpeg1_packet(0xE0, c), Bytes{0, 0, 1, 0xB9},
                         mpeg1_packet(0xE0, payload_bytes(99, 5))}),
                   abc, CONTAINER_SYSTEM});
  cases.push_back({"MPEG-2 packs with stuffing, PES header data length",
                   join({mpeg2_pack(3), system_header(), mpeg2_packet(0xE0, a, 3003, 4),
                         mpeg2_packet(0xC0, payload_bytes(60, 8), 3003), mpeg2_pack(0),
                         mpeg2_packet(0xE0, b), mpeg2_packet(0xBD, payload_bytes(10, 1)),
                         mpeg2_packet(0xE0, c, 6006, 0)}),
                   abc, CONTAINER_PROGRAM});
  // Without a pack, the form of the packet header alone has to tell MPEG-1 from MPEG-2.
  cases.push_back({"packets without packs, after leading garbage",
                   join({Bytes{0x47, 0x11, 0x00, 0x00, 0x02, 0x99}, mpeg1_packet(0xE0, a),
                         mpeg1_packet(0xE0, b), mpeg1_packet(0xE0, c)}),
                   abc, CONTAINER_SYSTEM});
  // The first video id met, 0xE0, is kept, so the 0xE1 packet adds nothing. The garbage contains
  // 00 00 01 05, a start code that opens no packet and has to be passed over.
  cases.push_back({"zero-length packets, a second video id, garbage between packs",
                   join({mpeg1_pack(), mpeg1_packet(0xE0, {}), Bytes{0, 0, 1, 0xE0, 0, 0},
                         mpeg1_packet(0xE0, a),
                         Bytes{0x12, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01}, mpeg1_packet(0xE1, c),
                         mpeg1_pack(), Bytes(7, 0xAA), mpeg1_packet(0xE0, b),
                         mpeg1_packet(0xC0, {}), mpeg1_packet(0xE0, {}), mpeg1_packet(0xE0, c)}),
                   abc, CONTAINER_SYSTEM});
  cases.push_back({"the video id vanishes: the stream ends with its last packet",
                   join({mpeg1_pack(), mpeg1_packet(0xE0, a), mpeg1_packet(0xE0, b), mpeg1_pack(),
                         mpeg1_packet(0xC0, payload_bytes(500, 6)), mpeg1_packet(0xE2, c),
                         mpeg1_pack(), mpeg1_packet(0xC0, payload_bytes(500, 7))}),
                   join({a, b}), CONTAINER_SYSTEM});
  {
    // A header that does not parse (no 0x0F, no time stamp marker): the
    // packet is dropped, the rest is read.
    Bytes bad = mpeg1_packet(0xE0, c);
    // Index 6 is the first byte after the length. 0x5A has the top bits 01, so two bytes pass as
    // buffer fields; 0x77 is then neither 0x0F nor a time stamp marker 0010 or 0011. The length
    // stays right, so the next packet is still found.
    bad[6] = 0x5A;  // '01' STD fields, then 0x.. as the next byte
    bad[7] = 0x00;
    bad[8] = 0x77;
    cases.push_back({"a packet whose header fields do not parse is dropped",
                     join({mpeg1_pack(), mpeg1_packet(0xE0, a), bad, mpeg1_packet(0xE0, b)}),
                     join({a, b}), CONTAINER_SYSTEM});
  }
  {
    // The last packet is cut short by the end of the file.
    Bytes cut = join({mpeg1_pack(), mpeg1_packet(0xE0, a), mpeg1_packet(0xE0, b)});
    // b is 1000 bytes long, so 600 of them remain, and they are expected rather than dropped with
    // the incomplete packet.
    cut.resize(cut.size() - 400);
    cases.push_back({"the last packet cut short", cut, join({a, Bytes(b.begin(), b.end() - 400)}),
                     CONTAINER_SYSTEM});
  }
  {
    // A length shorter than the header: the packet is dropped (its payload
    // with it); a length far too long takes what the file has.
    Bytes shortened = mpeg1_packet(0xE0, c, full, 3);
    // Length 3 ends inside the header fields, which take 5 + 2 + 5 + 5 = 17 bytes. The rest of
    // them and payload c hold no start code and are skipped up to the next packet.
    Bytes stream = join({mpeg1_pack(), mpeg1_packet(0xE0, a), shortened});
    // 60000 runs past the end of the data, so everything after b counts as payload too. The tail's
    // 12 pack bytes, 7 header bytes and 77 payload bytes come out as video: 300 + 1000 + 96 = 1396
    // bytes in all.
    Bytes longer = mpeg1_packet(0xE0, b, {}, 60000);
    Bytes tail = join({mpeg1_pack(), mpeg1_packet(0xE0, c)});
    append(stream, longer);
    append(stream, tail);
    cases.push_back({"lying packet lengths", stream, join({a, b, tail}), CONTAINER_SYSTEM});
  }
  // The first pack and two packets fill 12 + 1007 + 1007 = 2026 bytes, so the packet with a runs
  // across the sector end at 2048.
  cases.push_back({"Form 1 sectors: packets across sector boundaries",
                   cd_sectors(join({mpeg1_pack(), mpeg1_packet(0xE0, b), mpeg1_packet(0xE0, b),
                                    mpeg1_packet(0xE0, a), mpeg1_pack(), mpeg1_packet(0xE0, b),
                                    mpeg1_packet(0xE0, c), mpeg1_packet(0xE0, b)}),
                              false, false),
                   join({b, b, a, b, c, b}), CONTAINER_SECTORS});
  {
    // A track that opens with more empty sectors than recognition looks at.
    Bytes late(40 * 2324, 0);
    append(late, join({mpeg1_pack(), mpeg1_packet(0xE0, b), mpeg1_packet(0xE0, c)}));
    cases.push_back({"Form 2 sectors, empty ones first", cd_sectors(late, true, true),
                     join({b, c}), CONTAINER_CDXA});
  }
  cases.push_back({"Form 2 sectors under a RIFF header",
                   cd_sectors(join({mpeg2_pack(), mpeg2_packet(0xE0, b), mpeg2_packet(0xE0, b),
                                    mpeg2_packet(0xE0, b), mpeg2_packet(0xE0, a)}),
                              true, true),
                   join({b, b, b, a}), CONTAINER_CDXA});
  return cases;
}

TEST(ContainerBuilt, VideoStreamExactAndEveryPacketResumable) {
  for (const BuiltCase& c : built_cases()) {
    SCOPED_TRACE(c.what);
    Opened o(c.stream);
    ASSERT_EQ(o.kind, c.kind);
    // Chunks of 1 and 5 stop inside payloads, while 4096 spans several at once. The seek to 0
    // before each pass also checks that a finished stream can be read again.
    for (long chunk : {1L, 5L, 4096L}) {
      ASSERT_EQ(demux_seek_video(o.d, 0), 0);
      EXPECT_EQ(read_video(o.d, chunk), c.video) << "chunk " << chunk;
    }
    // Every byte of the video stream can be sought to; sampled.
    const std::int64_t n = static_cast<std::int64_t>(c.video.size());
    // Runs backward, so each seek goes to an earlier offset than the last. The step of 37 is less
    // than half the smallest payload, 77 bytes, so every payload is hit at least twice.
    for (std::int64_t at = n - 1; at >= 0; at -= 37) {
      ASSERT_EQ(demux_seek_video(o.d, at), 0) << at;
      std::uint8_t byte = 0;
      ASSERT_EQ(demux_read_video(o.d, &byte, 1), 1) << at;
      ASSERT_EQ(byte, c.video[static_cast<std::size_t>(at)]) << at;
    }
  }
}

TEST(ContainerBuilt, RecognitionByContent) {
  const Bytes seq = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x13};
  struct Case {
    const char* what;
    Bytes bytes;
    int kind;
  };
  Bytes garbage_then_seq = {0x12, 0x34, 0x00, 0x00, 0x00, 0x07};
  append(garbage_then_seq, seq);
  // These two zeros run into the pack's own, giving 00 00 00 00 01 BA, so the search has to cope
  // with surplus zeros before the 01.
  Bytes garbage_then_pack = {0x99, 0x00, 0x00};
  append(garbage_then_pack, mpeg1_pack());
  // Elementary is the answer whenever no container is found, even for empty input, and sectors
  // around an elementary stream are reported as elementary too.
  const Case cases[] = {
      {"empty", {}, CONTAINER_ELEMENTARY},
      {"no start code", Bytes(5000, 0x42), CONTAINER_ELEMENTARY},
      {"sequence header after garbage", garbage_then_seq, CONTAINER_ELEMENTARY},
      {"group start code first", {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0}, CONTAINER_ELEMENTARY},
      {"MPEG-1 pack", mpeg1_pack(), CONTAINER_SYSTEM},
      {"pack after garbage", garbage_then_pack, CONTAINER_SYSTEM},
      {"MPEG-2 pack", mpeg2_pack(), CONTAINER_PROGRAM},
      {"MPEG-2 packet first", mpeg2_packet(0xE0, {1, 2, 3}), CONTAINER_PROGRAM},
      {"program end only", {0x00, 0x00, 0x01, 0xB9}, CONTAINER_SYSTEM},
      {"RIFF CDXA", cd_sectors(mpeg1_pack(), true, true), CONTAINER_CDXA},
      {"raw sectors", cd_sectors(mpeg1_pack(), false, false), CONTAINER_SECTORS},
      {"sectors holding an elementary stream", cd_sectors(seq, true, false), CONTAINER_ELEMENTARY},
      {"RIFF without CDXA", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, CONTAINER_ELEMENTARY},
  };
  for (const Case& c : cases) {
    Opened o(c.bytes);
    EXPECT_EQ(o.kind, c.kind) << c.what;
  }
}

// A start code met by chance in front of the stream (one flipped bit in the
// zero bytes of empty lead-in sectors, a pack or packet start code in junk)
// decides nothing: recognition looks on to a pack header of valid layout
// followed by the next system start code, a packet whose length leads to
// one, or a sequence header.
TEST(ContainerBuilt, StrayStartCodesBeforeTheStreamDecideNothing) {
  const Bytes seq = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  const Bytes video = payload_bytes(700, 5);
  const Bytes mpeg1 = [&] {
    Bytes b = mpeg1_pack();
    append(b, mpeg1_packet(0xE0, video));
    append(b, mpeg1_pack());
    append(b, mpeg1_packet(0xE0, video));
    return b;
  }();
  const Bytes mpeg2 = [&] {
    Bytes b = mpeg2_pack(2);
    append(b, mpeg2_packet(0xE0, video, 3003));
    return b;
  }();
  // `n` zero bytes with `stray` at offset `at`.
  auto zeros_with = [](int n, int at, const Bytes& stray) {
    Bytes b(static_cast<std::size_t>(n), 0);
    std::copy(stray.begin(), stray.end(), b.begin() + at);
    return b;
  };
  auto join = [](const Bytes& a, const Bytes& b) {
    Bytes out = a;
    append(out, b);
    return out;
  };
  const Bytes picture_code = {0x00, 0x00, 0x01, 0x00};
  struct Case {
    const char* what;
    Bytes bytes;
    int kind;
  };
  const Case cases[] = {
      {"a picture start code in zero lead-in sectors (Form 2, RIFF)",
       cd_sectors(join(zeros_with(5 * 2324, 3000, picture_code), mpeg1), true, true),
       CONTAINER_CDXA},
      {"a picture start code in zero lead-in sectors (Form 1, raw)",
       cd_sectors(join(zeros_with(3 * 2048, 2047, picture_code), mpeg2), false, false),
       CONTAINER_SECTORS},
      {"a pack start code without its markers in zero lead-in sectors",
       cd_sectors(join(zeros_with(2 * 2324, 100, {0, 0, 1, 0xBA, 0x44}), mpeg2), true, true),
       CONTAINER_CDXA},
      {"a picture start code in zeros before a system stream",
       join(zeros_with(4000, 17, picture_code), mpeg1), CONTAINER_SYSTEM},
      {"a pack start code in zeros before a program stream",
       join(zeros_with(300, 0, {0, 0, 1, 0xBA}), mpeg2), CONTAINER_PROGRAM},
      {"an empty packet start code in zeros before a program stream",
       join(zeros_with(300, 40, {0, 0, 1, 0xE0}), mpeg2), CONTAINER_PROGRAM},
      {"a pack header of valid layout followed by no start code",
       join(join(Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91, 0x33},
                 zeros_with(200, 0, {})),
            mpeg2),
       CONTAINER_PROGRAM},
      {"a sequence header after a stray picture start code",
       join(zeros_with(900, 450, picture_code), seq), CONTAINER_ELEMENTARY},
      {"a sequence header after a stray pack start code", join(zeros_with(90, 3, {0, 0, 1, 0xBA}), seq),
       CONTAINER_ELEMENTARY},
      {"zero lead-in sectors longer than the look, with a stray code",
       cd_sectors(join(zeros_with(40 * 2324, 2324 * 3 + 5, picture_code), mpeg1), true, false),
       CONTAINER_SECTORS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(c.bytes);
    EXPECT_EQ(o.kind, c.kind);
    if (o.kind == CONTAINER_ELEMENTARY) continue;
    // The video stream is all there, the stray code passed over.
    const Bytes got = read_video(o.d);
    EXPECT_EQ(got.size() % video.size(), 0u);
    EXPECT_FALSE(got.empty());
    for (std::size_t at = 0; at + video.size() <= got.size(); at += video.size())
      EXPECT_TRUE(std::equal(video.begin(), video.end(), got.begin() + static_cast<long>(at)));
  }
  // The first sector's sync damaged: the sectors are still told by the next.
  Bytes damaged = cd_sectors(join(Bytes(2324, 0), mpeg1), true, false);
  damaged[3] = 0x7F;
  Opened o(damaged);
  EXPECT_EQ(o.kind, CONTAINER_SECTORS);
  EXPECT_EQ(read_video(o.d), join(video, video));
}

}  // namespace
