// The transport stream demultiplexer on built streams: the CRC of the
// tables, recognition of the three packet sizes, the video stream exact and
// resumable at every byte, and a table of damage (packets lost, counters
// jumping, tables missing, changing or with a wrong CRC, sync lost,
// scrambling) with the exact video stream each must give.
#include <gtest/gtest.h>

#include <string>

#include "container/demux.h"
#include "container/transport_stream.h"
#include "tests/container/demux_reading.h"
#include "tests/container/transport_builder.h"

namespace {

constexpr int PMT_PID = 0x1000;
constexpr int VIDEO_PID = 0x100;
constexpr int AUDIO_PID = 0x101;
constexpr int AC3_PID = 0x102;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// The usual tables: one programme with MPEG-1 video, Layer II and AC-3.
void tables(TsBuilder& ts, int version = 0) {
  ts.pat({{1, PMT_PID}}, version);
  ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG1_VIDEO, VIDEO_PID, {}}, {TS_TYPE_MPEG1_AUDIO, AUDIO_PID, {}},
                      {TS_TYPE_PRIVATE_PES, AC3_PID, {TS_DESCRIPTOR_AC3, 1, 0x00}}}, version);
}

TEST(TransportCrc, MatchesTheStandardsCheckValue) {
  // The CRC-32/MPEG-2 check value of "123456789".
  const std::string s = "123456789";
  EXPECT_EQ(mpeg_crc32(reinterpret_cast<const std::uint8_t*>(s.data()), 9), 0x0376E6E7u);
  // Over a section with its own CRC appended: 0.
  Bytes b = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  const std::uint32_t crc = mpeg_crc32(b.data(), static_cast<long>(b.size()));
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
  EXPECT_EQ(mpeg_crc32(b.data(), static_cast<long>(b.size())), 0u);
}

TEST(TransportRecognition, SyncBytesAPacketApart) {
  struct Case {
    const char* what;
    int packet_size;
    Bytes lead;  // bytes in front of the first packet
    int packets;
    int kind;
  };
  const Case cases[] = {
      {"188-byte packets", TS_PACKET_BYTES, {}, 20, CONTAINER_TRANSPORT},
      {"192-byte packets", TS_M2TS_PACKET_BYTES, {}, 20, CONTAINER_M2TS},
      {"204-byte packets", TS_PARITY_PACKET_BYTES, {}, 20, CONTAINER_TRANSPORT},
      {"a cut packet in front", TS_PACKET_BYTES, Bytes(77, 0x47), 20, CONTAINER_TRANSPORT},
      {"a short file of three packets", TS_PACKET_BYTES, {}, 3, CONTAINER_TRANSPORT},
      {"two packets are too few", TS_PACKET_BYTES, {}, 2, CONTAINER_ELEMENTARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsBuilder ts;
    ts.packet_size = c.packet_size;
    for (int i = 0; i < c.packets; ++i) ts.packet(TS_PID_NULL, false, Bytes(184, 0xFF));
    Opened o(join({c.lead, ts.out}));
    EXPECT_EQ(o.kind, c.kind);
  }
  // 0x47 bytes at a packet's distance inside an elementary stream's first
  // bytes, but not eight of them, leave it an elementary stream.
  Bytes es = {0x00, 0x00, 0x01, 0xB3};
  es.resize(188 * 5, 0x11);
  for (int i = 0; i < 5; ++i) es[static_cast<std::size_t>(i) * 188 + 100] = 0x47;
  es.resize(188 * 40, 0x22);
  Opened o(es);
  EXPECT_EQ(o.kind, CONTAINER_ELEMENTARY);
}

struct DamageCase {
  std::string what;
  Bytes stream;
  Bytes video;     // the video stream expected
  int damage;      // Demuxer::damage after reading it all (-1: any above 0)
  const char* refusal = nullptr;
};

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases;
  const Bytes a = payload_bytes(1000, 1), b = payload_bytes(400, 2), c = payload_bytes(2500, 3);
  const Bytes tone = payload_bytes(300, 7);
  {
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a, 90000);
    ts.pes(AUDIO_PID, 0xC0, tone, 90000, true);
    ts.pes(VIDEO_PID, 0xE0, b, 93600);
    ts.pes(VIDEO_PID, 0xE0, c);
    cases.push_back({"whole", ts.out, join({a, b, c}), 0});
  }
  for (int size : {TS_M2TS_PACKET_BYTES, TS_PARITY_PACKET_BYTES}) {
    TsBuilder ts;
    ts.packet_size = size;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a, 90000);
    ts.pes(VIDEO_PID, 0xE0, c);
    cases.push_back({std::to_string(size) + "-byte packets", ts.out, join({a, c}), 0});
  }
  {
    // The second transport packet of `c` lost: the rest of that PES packet
    // is dropped, the next one is whole.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pes(VIDEO_PID, 0xE0, c, -1, false, 1);
    ts.pes(VIDEO_PID, 0xE0, b);
    const Bytes head(c.begin(), c.begin() + (184 - 9));
    cases.push_back({"a video packet lost", ts.out, join({a, head, b}), 1});
  }
  {
    // A continuity counter that jumps without the loss of data in this PID
    // (the counter itself damaged) counts the same.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.cc[VIDEO_PID] = 9;
    ts.pes(VIDEO_PID, 0xE0, b);
    ts.pes(VIDEO_PID, 0xE0, c);
    cases.push_back({"a continuity gap before a PES start", ts.out, join({a, b, c}), 1});
  }
  {
    // The discontinuity indicator allows the jump.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.cc[VIDEO_PID] = 5;
    const Bytes small = payload_bytes(100, 4);
    Bytes start = {0x00, 0x00, 0x01, 0xE0, 0, 0, 0x80, 0, 0};
    append(start, small);
    ts.packet(VIDEO_PID, true, start, 0x80);
    cases.push_back({"a discontinuity indicator", ts.out, join({a, small}), 0});
  }
  {
    // A packet sent twice (same counter) is passed over.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    const std::size_t last = ts.out.size() - TS_PACKET_BYTES;
    append(ts.out, Bytes(ts.out.begin() + static_cast<long>(last), ts.out.end()));
    ts.pes(VIDEO_PID, 0xE0, b);
    cases.push_back({"a duplicate packet", ts.out, join({a, b}), 0});
  }
  {
    // No PAT: the PMT stands for its programme.
    TsBuilder ts;
    ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG2_VIDEO, VIDEO_PID, {}}});
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pes(VIDEO_PID, 0xE0, b);
    cases.push_back({"no PAT", ts.out, join({a, b}), 0});
  }
  {
    // No tables at all: the PID whose PES packets are video is taken.
    TsBuilder ts;
    ts.pes(AUDIO_PID, 0xC0, tone, 90000, true);
    ts.pes(0x44, 0xE0, a);
    ts.pes(0x44, 0xE0, c);
    cases.push_back({"no PAT and no PMT", ts.out, join({a, c}), 0});
  }
  {
    // A PMT with a wrong CRC is ignored; the good one after it is taken.
    TsBuilder ts;
    ts.pat({{1, PMT_PID}});
    ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG1_VIDEO, 0x300, {}}}, 0, false);
    ts.pes(0x300, 0xE0, c);      // no map yet: the first PID with video PES packets is taken
    ts.pes(VIDEO_PID, 0xE0, b);  // a second one is not
    ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG1_VIDEO, VIDEO_PID, {}}});
    ts.pes(VIDEO_PID, 0xE0, a);
    cases.push_back({"a PMT with a wrong CRC", ts.out, join({c, a}), 1});
  }
  {
    // A PAT with a wrong CRC: the good one after it.
    TsBuilder ts;
    ts.pat({{1, 0x200}}, 0, false);
    ts.pmt(0x200, 1, {{TS_TYPE_MPEG1_VIDEO, 0x300, {}}});
    ts.pes(0x300, 0xE0, c);  // the map without a PAT stands for its programme
    tables(ts);
    ts.pes(0x300, 0xE0, b);  // no longer in the programme
    ts.pes(VIDEO_PID, 0xE0, a);
    cases.push_back({"a PAT with a wrong CRC", ts.out, join({c, a}), 1});
  }
  {
    // A new version of the PMT moves the video to another PID.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG1_VIDEO, 0x222, {}}}, 1);
    ts.pes(VIDEO_PID, 0xE0, c);  // the old PID: no longer the video
    ts.pes(0x222, 0xE0, b);
    cases.push_back({"the PMT changes", ts.out, join({a, b}), 0});
  }
  {
    // A new PAT points at another programme map with its own video PID.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pat({{7, 0x1100}}, 1);
    ts.pmt(0x1100, 7, {{TS_TYPE_MPEG1_VIDEO, 0x333, {}}});
    ts.pes(0x333, 0xE0, b);
    cases.push_back({"the PAT changes", ts.out, join({a, b}), 0});
  }
  {
    // Private data (stream type 0x06, no descriptor) told by its stream id
    // stays so when its map comes again in a new version; a map whose CRC
    // fails but whose counter repeats is no duplicate (a fuzzer's find: the
    // stream read again from a seek differed from the first reading).
    TsBuilder ts;
    ts.pat({{1, PMT_PID}});
    ts.pmt(PMT_PID, 1, {{TS_TYPE_PRIVATE_PES, VIDEO_PID, {}}, {TS_TYPE_PRIVATE_PES, AUDIO_PID, {}}});
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pes(AUDIO_PID, 0xC0, tone, 90000, true);
    ts.pmt(PMT_PID, 1, {{TS_TYPE_PRIVATE_PES, VIDEO_PID, {}}, {TS_TYPE_PRIVATE_PES, AUDIO_PID, {}}}, 1);
    ts.pes(VIDEO_PID, 0xE0, b);
    ts.cc[PMT_PID] = (ts.cc[PMT_PID] + 15) & 15;  // the counter repeats
    ts.pmt(PMT_PID, 1, {{TS_TYPE_MPEG1_VIDEO, 0x555, {}}}, 2, false);
    ts.pes(VIDEO_PID, 0xE0, c);
    cases.push_back({"private data told by its stream id, its map again", ts.out, join({a, b, c}), 2});
  }
  {
    // The first programme has sound only; the second has the video.
    TsBuilder ts;
    ts.pat({{1, 0x1001}, {2, 0x1002}});
    ts.pmt(0x1001, 1, {{TS_TYPE_MPEG1_AUDIO, AUDIO_PID, {}}});
    ts.pmt(0x1002, 2, {{TS_TYPE_MPEG1_VIDEO, 0x400, {}}, {TS_TYPE_MPEG1_VIDEO, 0x401, {}}});
    ts.pes(0x401, 0xE1, c);
    ts.pes(0x400, 0xE0, a);
    cases.push_back({"the first programme with video", ts.out, a, 0});
  }
  {
    // Garbage in the middle: sync lost, found again two packets on.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    append(ts.out, Bytes(100, 0x47));
    append(ts.out, payload_bytes(333, 5));
    ts.pes(VIDEO_PID, 0xE0, b);
    cases.push_back({"sync lost", ts.out, join({a, b}), 1});
  }
  {
    // A packet flagged by transport_error_indicator.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.packet(VIDEO_PID, false, payload_bytes(184, 6), 0, 0, true);
    ts.pes(VIDEO_PID, 0xE0, b);
    cases.push_back({"a transport error", ts.out, join({a, b}), -1});
  }
  {
    // The file cut inside a packet.
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.pes(VIDEO_PID, 0xE0, c);
    ts.out.resize(ts.out.size() - 100);
    const Bytes most(c.begin(), c.end() - (c.size() + 9) % 184);
    cases.push_back({"cut inside a packet", ts.out, join({a, most}), 0});
  }
  {
    TsBuilder ts;
    tables(ts);
    ts.pes(VIDEO_PID, 0xE0, a);
    ts.packet(VIDEO_PID, true, payload_bytes(184, 8), 0, 2);
    ts.pes(VIDEO_PID, 0xE0, b);
    cases.push_back({"scrambled video", ts.out, a, 0, "scrambled transport stream"});
  }
  {
    TsBuilder ts;
    ts.pat({{1, PMT_PID}});
    ts.pmt(PMT_PID, 1, {{TS_TYPE_AC3, AC3_PID, {}}});
    ts.pes(AC3_PID, 0xBD, tone, 90000, true);
    cases.push_back({"sound without video", ts.out, {}, 0, "no video stream"});
  }
  return cases;
}

TEST(TransportDamage, VideoStreamOfEachCase) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.what);
    Opened o(c.stream);
    ASSERT_TRUE(o.kind == CONTAINER_TRANSPORT || o.kind == CONTAINER_M2TS);
    const Bytes video = read_video(o.d, 4096);
    EXPECT_EQ(video.size(), c.video.size());
    EXPECT_TRUE(video == c.video);
    if (c.damage >= 0)
      EXPECT_EQ(o.d.damage, c.damage);
    else
      EXPECT_GT(o.d.damage, 0);
    const char* refusal = demux_refusal(o.d);
    EXPECT_EQ(std::string(refusal ? refusal : ""), std::string(c.refusal ? c.refusal : ""));
    // Read again from the start, in other chunks: the same.
    for (long chunk : {1L, 183L}) {
      if (c.refusal != nullptr) break;
      ASSERT_EQ(demux_seek_video(o.d, 0), 0);
      EXPECT_EQ(read_video(o.d, chunk), c.video) << "chunk " << chunk;
    }
  }
}

TEST(TransportDamage, EveryByteOfTheVideoStreamIsResumable) {
  for (const DamageCase& c : damage_cases()) {
    if (c.refusal != nullptr) continue;
    SCOPED_TRACE(c.what);
    Opened o(c.stream);
    ASSERT_EQ(read_video(o.d, 999), c.video);
    const std::int64_t n = static_cast<std::int64_t>(c.video.size());
    for (std::int64_t at = n - 1; at >= 0; at -= 29) {
      ASSERT_EQ(demux_seek_video(o.d, at), 0) << at;
      std::uint8_t byte = 0;
      ASSERT_EQ(demux_read_video(o.d, &byte, 1), 1) << at;
      ASSERT_EQ(byte, c.video[static_cast<std::size_t>(at)]) << at;
      // The file offset of the packet holding it is a transport packet's.
      const std::int64_t file = demux_video_file_offset(o.d, at);
      ASSERT_GE(file, 0);
      const int sync = o.kind == CONTAINER_M2TS ? 4 : 0;
      EXPECT_EQ(o.bytes[static_cast<std::size_t>(file + sync)], TS_SYNC_BYTE);
    }
  }
}

// Every PES packet in file order: video, Layer II and AC-3 with their
// codings, numbers in map order and time stamps; the hook sees the sound
// while the video stream is read.
TEST(TransportPackets, SoundPacketsWithCodingAndNumber) {
  const Bytes a = payload_bytes(1000, 1), tone = payload_bytes(500, 7), ac3 = payload_bytes(700, 9);
  TsBuilder ts;
  tables(ts);
  ts.pes(VIDEO_PID, 0xE0, a, 90000);
  ts.pes(AUDIO_PID, 0xC0, tone, 91000, true);
  ts.pes(AC3_PID, 0xBD, ac3, 92000);
  ts.pes(AUDIO_PID, 0xC0, tone, 93000, true);
  Opened o(ts.out);
  ASSERT_EQ(o.kind, CONTAINER_TRANSPORT);
  struct Seen {
    int id, coding, number;
    std::int64_t pts;
    Bytes data;
  };
  std::vector<Seen> seen;
  DemuxPacket p;
  while (demux_next_packet(o.d, p)) seen.push_back({p.stream_id, p.coding, p.number, p.pts, Bytes(p.data, p.data + p.size)});
  ASSERT_EQ(seen.size(), 4u);
  // Bounded packets are handed out when whole, unbounded ones when the next
  // begins (or at the end).
  EXPECT_EQ(seen[0].id, 0xC0);
  EXPECT_EQ(seen[0].coding, SOUND_MPEG_AUDIO);
  EXPECT_EQ(seen[0].number, 0);
  EXPECT_EQ(seen[0].pts, 91000);
  EXPECT_EQ(seen[0].data, tone);
  EXPECT_EQ(seen[1].id, 0xC0);
  EXPECT_EQ(seen[1].pts, 93000);
  EXPECT_EQ(seen[2].id, 0xE0);
  EXPECT_EQ(seen[2].coding, SOUND_NONE);
  EXPECT_EQ(seen[2].pts, 90000);
  EXPECT_EQ(seen[2].data, a);
  EXPECT_EQ(seen[3].id, 0xBD);
  EXPECT_EQ(seen[3].coding, SOUND_AC3);
  EXPECT_EQ(seen[3].number, 1);
  EXPECT_EQ(seen[3].data, ac3);
  ASSERT_EQ(o.d.sounds.size(), 2u);
  EXPECT_EQ(o.d.sounds[1].coding, SOUND_AC3);

  struct Log {
    std::vector<int> codings;
  } log;
  ASSERT_EQ(demux_rewind(o.d), 0);
  o.d.packet_hook = [](void* user, const DemuxPacket& q) { static_cast<Log*>(user)->codings.push_back(q.coding); };
  o.d.hook_user = &log;
  EXPECT_EQ(read_video(o.d, 100), a);
  // The AC-3 packet is unbounded: still in progress when the video ends.
  EXPECT_EQ(log.codings, (std::vector<int>{SOUND_MPEG_AUDIO, SOUND_MPEG_AUDIO}));
}

}  // namespace
