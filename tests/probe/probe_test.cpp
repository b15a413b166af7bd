// probe_stream on synthetic stream starts and on the ffmpeg fixtures.
#include "probe/probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/demux.h"
#include "tests/container/container_builder.h"
#include "tests/probe/sequence_builder.h"

namespace {

StreamInfo sentinel_info() {
  StreamInfo info;
  std::memset(&info, 0x5A, sizeof info);
  return info;
}

bool same_bytes(const StreamInfo& a, const StreamInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  int result;
  int32_t width, height, mb_width, mb_height, xing;
};

std::vector<Case> synthetic_cases() {
  SequenceFields plain;
  SequenceFields odd;
  odd.width = 353;
  odd.height = 241;
  SequenceFields intra;
  intra.intra_matrix = true;
  SequenceFields both = intra;
  both.non_intra_matrix = true;

  std::vector<Case> cases;
  cases.push_back({"closed group", simple_stream(plain, true, false), 1, 352, 240, 22, 15, 0});
  cases.push_back({"open group", simple_stream(plain, false, false), 1, 352, 240, 22, 15, 1});
  cases.push_back({"open group, broken link", simple_stream(plain, false, true), 1, 352, 240, 22, 15, 1});
  cases.push_back({"closed group, broken link", simple_stream(plain, true, true), 1, 352, 240, 22, 15, 0});
  cases.push_back({"353x241", simple_stream(odd, false), 1, 353, 241, 23, 16, 1});
  cases.push_back({"intra matrix", simple_stream(intra, false), 1, 352, 240, 22, 15, 1});
  // 140-byte sequence header: the group header lies past the first window.
  cases.push_back({"both matrices, open", simple_stream(both, false), 1, 352, 240, 22, 15, 1});
  cases.push_back({"both matrices, closed", simple_stream(both, true), 1, 352, 240, 22, 15, 0});

  auto with_blocks = [&](std::vector<std::pair<uint8_t, std::size_t>> blocks, bool closed) {
    BitWriter w;
    write_sequence_header(w, plain);
    for (auto [code, length] : blocks) write_block(w, code, length);
    write_group_header(w, closed, false);
    return w.finish();
  };
  cases.push_back({"extension then user data", with_blocks({{0xB5, 6}, {0xB2, 9}}, false), 1, 352, 240, 22,
                   15, 1});
  cases.push_back({"extension only", with_blocks({{0xB5, 3}}, false), 1, 352, 240, 22, 15, 1});
  cases.push_back({"user data only", with_blocks({{0xB2, 1}}, false), 1, 352, 240, 22, 15, 1});
  // Only one extension and then one user-data block are passed over: a block
  // out of that order is read as the group header. Its fourth data byte,
  // 'd' (0x64), holds the bit read as closed_gop (set), so xing is 0 although
  // the real group behind it is open.
  cases.push_back({"user data then extension", with_blocks({{0xB2, 5}, {0xB5, 8}}, false), 1, 352, 240,
                   22, 15, 0});
  cases.push_back({"two extension blocks", with_blocks({{0xB5, 4}, {0xB5, 8}}, false), 1, 352, 240, 22,
                   15, 0});
  cases.push_back({"user data past the first window", with_blocks({{0xB2, 300}}, false), 1, 352, 240, 22, 15,
                   1});
  // Beyond the largest window the group header is never reached.
  cases.push_back({"user data past the largest window", with_blocks({{0xB2, 70000}}, false), 1, 352, 240, 22,
                   15, 0});

  std::vector<uint8_t> stream = simple_stream(plain, false);
  cases.push_back({"zero bytes in front", concat({0, 0, 0, 0, 0, 0, 0}, stream), 1, 352, 240, 22, 15, 1});
  cases.push_back({"other bytes in front", concat({0x47, 0x00, 0x00, 0x02, 0xFF, 0x00}, stream), 1, 352, 240,
                   22, 15, 1});

  // The file ends before the group header: still a stream, xing 0.
  BitWriter cut;
  write_sequence_header(cut, plain);
  std::vector<uint8_t> header_only = cut.finish();
  cases.push_back({"sequence header only", header_only, 1, 352, 240, 22, 15, 0});
  cases.push_back({"cut inside the group header",
                   concat(header_only, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08}), 1, 352, 240, 22, 15, 0});
  std::vector<uint8_t> both_bytes = simple_stream(both, false);
  cases.push_back({"cut inside the second matrix",
                   std::vector<uint8_t>(both_bytes.begin(), both_bytes.begin() + 100), 1, 352, 240, 22, 15, 0});
  // One byte in front moves the closed_gop bit into the 1 to 3 trailing
  // bytes that do not make a whole word: they are not read.
  std::vector<uint8_t> shifted = concat({0xFF}, stream);
  shifted.resize(12 + 1 + 8);
  cases.push_back({"closed_gop bit in a partial word", shifted, 1, 352, 240, 22, 15, 0});

  // Not taken for MPEG-1 video.
  cases.push_back({"empty file", {}, -2, 0, 0, 0, 0, 0});
  cases.push_back({"three bytes", {0x00, 0x00, 0x01}, -2, 0, 0, 0, 0, 0});
  cases.push_back({"no start code", std::vector<uint8_t>(96, 0xFF), -2, 0, 0, 0, 0, 0});
  cases.push_back({"group start code first", concat({0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40}, stream),
                   -2, 0, 0, 0, 0, 0});
  cases.push_back({"picture start code first", concat({0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8}, stream),
                   -2, 0, 0, 0, 0, 0});
  cases.push_back({"pack start code first", concat({0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00}, stream),
                   -2, 0, 0, 0, 0, 0});
  cases.push_back({"cut inside the fixed fields",
                   std::vector<uint8_t>(header_only.begin(), header_only.begin() + 8), -2, 0, 0, 0, 0, 0});
  return cases;
}

TEST(ProbeStream, SyntheticStreams) {
  ScratchDir dir;
  for (const Case& c : synthetic_cases()) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("case.m1v", c.bytes);
    StreamInfo info = sentinel_info();
    const StreamInfo before = info;
    ASSERT_EQ(probe_stream(&info, path.c_str()), c.result);
    if (c.result != 1) {
      EXPECT_TRUE(same_bytes(info, before)) << "record changed on failure";
      continue;
    }
    EXPECT_EQ(info.horizontal_size, c.width);
    EXPECT_EQ(info.vertical_size, c.height);
    EXPECT_EQ(info.mb_width, c.mb_width);
    EXPECT_EQ(info.mb_height, c.mb_height);
    EXPECT_EQ(info.xing, c.xing);
    EXPECT_EQ(info.stream_length, static_cast<int32_t>(c.bytes.size()));
  }
}

TEST(ProbeStream, ReadsEveryFieldAsStored) {
  ScratchDir dir;
  SequenceFields f;
  f.width = 0xABC;
  f.height = 0x123;
  f.aspect = 15;  // forbidden codes are reported, not rejected
  f.rate = 0;
  f.bit_rate = 0x2A5A5;
  f.vbv = 0x3C7;
  f.constrained = 1;
  StreamInfo info = sentinel_info();
  ASSERT_EQ(probe_stream(&info, dir.file("fields.m1v", simple_stream(f, false)).c_str()), 1);
  EXPECT_EQ(info.horizontal_size, 0xABC);
  EXPECT_EQ(info.vertical_size, 0x123);
  EXPECT_EQ(info.mb_width, (0xABC + 15) / 16);
  EXPECT_EQ(info.mb_height, (0x123 + 15) / 16);
  EXPECT_EQ(info.aspect_ratio, 15);
  EXPECT_EQ(info.picture_rate, 0);
  EXPECT_EQ(info.bit_rate, 0x2A5A5);
  EXPECT_EQ(info.vbv_buffer_size, 0x3C7);
  EXPECT_EQ(info.constrained, 1);
  EXPECT_EQ(info.xing, 1);
}

// The sequence header is found at every byte offset whose start-code prefix
// lies inside the first 96 bytes, and nowhere after.
TEST(ProbeStream, LeadingBytesAtEveryOffset) {
  ScratchDir dir;
  std::vector<uint8_t> stream = simple_stream(SequenceFields{}, false);
  for (std::size_t lead = 0; lead <= 100; ++lead) {
    SCOPED_TRACE("leading bytes: " + std::to_string(lead));
    std::vector<uint8_t> bytes(lead, static_cast<uint8_t>(lead % 2 ? 0x00 : 0x80));
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    StreamInfo info = sentinel_info();
    int result = probe_stream(&info, dir.file("lead.m1v", bytes).c_str());
    if (lead + 3 <= PROBE_WINDOW) {
      ASSERT_EQ(result, 1);
      EXPECT_EQ(info.horizontal_size, 352);
      EXPECT_EQ(info.xing, 1);
    } else {
      EXPECT_EQ(result, -2);
    }
  }
}

TEST(ProbeStream, CannotRead) {
  ScratchDir dir;
  StreamInfo info = sentinel_info();
  const StreamInfo before = info;
  EXPECT_EQ(probe_stream(&info, nullptr), -1);
  EXPECT_EQ(probe_stream(&info, (dir.path() + "/missing.m1v").c_str()), -1);
  EXPECT_EQ(probe_stream(&info, ""), -1);
  EXPECT_EQ(probe_stream(&info, dir.path().c_str()), -1);  // a directory
  EXPECT_EQ(probe_stream(&info, "/dev/null"), -1);         // a character device
  EXPECT_TRUE(same_bytes(info, before));
}

// A FIFO without a writer and a socket are refused without waiting; a
// blocking open of the FIFO would never return (the alarm ends the test).
TEST(ProbeStream, FifoAndSocketDoNotBlock) {
  ScratchDir dir;
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string socket_path = dir.path() + "/socket";
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  alarm(20);
  StreamInfo info = sentinel_info();
  EXPECT_EQ(probe_stream(&info, fifo.c_str()), -1);
  EXPECT_EQ(probe_stream(&info, socket_path.c_str()), -1);
  alarm(0);
  close(sock);
}

TEST(ProbeStream, FollowsSymbolicLinks) {
  ScratchDir dir;
  std::string target = dir.file("target.m1v", simple_stream(SequenceFields{}, false));
  std::string link = dir.path() + "/link.m1v";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  StreamInfo info = sentinel_info();
  EXPECT_EQ(probe_stream(&info, link.c_str()), 1);
  EXPECT_EQ(info.xing, 1);
}

TEST(ProbeStream, StreamLengthIsClampedFileSize) {
  ScratchDir dir;
  std::string path = dir.file("big.m1v", simple_stream(SequenceFields{}, true));
  ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);  // sparse 3 GiB
  StreamInfo info = sentinel_info();
  ASSERT_EQ(probe_stream(&info, path.c_str()), 1);
  EXPECT_EQ(info.stream_length, 2147483647);
  ASSERT_EQ(truncate(path.c_str(), 2147483647LL), 0);
  ASSERT_EQ(probe_stream(&info, path.c_str()), 1);
  EXPECT_EQ(info.stream_length, 2147483647);
  ASSERT_EQ(truncate(path.c_str(), 1000), 0);
  ASSERT_EQ(probe_stream(&info, path.c_str()), 1);
  EXPECT_EQ(info.stream_length, 1000);
}

// Each call starts afresh: results do not depend on the calls before.
TEST(ProbeStream, CallsAreIndependent) {
  ScratchDir dir;
  SequenceFields small;
  small.width = 176;
  small.height = 144;
  SequenceFields both;
  both.intra_matrix = both.non_intra_matrix = true;
  std::string a = dir.file("a.m1v", simple_stream(both, false));
  std::string b = dir.file("b.m1v", simple_stream(small, true));
  std::string c = dir.file("c.m1v", {0x00, 0x00, 0x01, 0xB8});
  StreamInfo once_a{}, once_b{}, again_a{}, again_b{};
  ASSERT_EQ(probe_stream(&once_a, a.c_str()), 1);
  ASSERT_EQ(probe_stream(&once_b, b.c_str()), 1);
  StreamInfo scratch{};
  EXPECT_EQ(probe_stream(&scratch, c.c_str()), -2);
  ASSERT_EQ(probe_stream(&again_b, b.c_str()), 1);
  ASSERT_EQ(probe_stream(&again_a, a.c_str()), 1);
  EXPECT_TRUE(same_bytes(once_a, again_a));
  EXPECT_TRUE(same_bytes(once_b, again_b));
  EXPECT_EQ(once_a.xing, 1);
  EXPECT_EQ(once_b.xing, 0);
  EXPECT_EQ(once_b.mb_width, 11);
}

// Real encoder output. The fixtures all start with a closed group; patching
// the closed_gop bit of a copy shows that the probe reads it, including in
// the matrices fixture, whose group header lies at byte 140.
TEST(ProbeStream, Fixtures) {
  struct Fixture {
    const char* file;
    int32_t width, height, rate, bit_rate, vbv;
    std::size_t group_offset;
  };
  const Fixture fixtures[] = {
      {"tests/data/ipb.m1v", 352, 240, 3, 262143, 3, 12},
      {"tests/data/intra.m1v", 352, 240, 3, 262143, 3, 12},
      {"tests/data/ponly.m1v", 352, 240, 3, 262143, 3, 12},
      {"tests/data/oddsize.m1v", 178, 122, 3, 262143, 3, 12},
      {"tests/data/matrices.m1v", 352, 240, 3, 262143, 3, 140},
      {"tests/data/closedgop.m1v", 352, 240, 3, 262143, 3, 12},
      {"tests/data/opengop.m1v", 176, 144, 3, 262143, 3, 12},
      {"samples/sample.m1v", 352, 240, 4, 1125, 20, 12},
  };
  ScratchDir dir;
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.file);
    std::string path = std::string(SOURCE_DIR) + "/" + f.file;
    std::vector<uint8_t> bytes = read_file(path);
    ASSERT_GT(bytes.size(), f.group_offset + 8);
    StreamInfo info = sentinel_info();
    ASSERT_EQ(probe_stream(&info, path.c_str()), 1);
    EXPECT_EQ(info.horizontal_size, f.width);
    EXPECT_EQ(info.vertical_size, f.height);
    EXPECT_EQ(info.mb_width, (f.width + 15) / 16);
    EXPECT_EQ(info.mb_height, (f.height + 15) / 16);
    EXPECT_EQ(info.aspect_ratio, 1);
    EXPECT_EQ(info.picture_rate, f.rate);
    EXPECT_EQ(info.bit_rate, f.bit_rate);
    EXPECT_EQ(info.vbv_buffer_size, f.vbv);
    EXPECT_EQ(info.constrained, 0);
    EXPECT_EQ(info.stream_length, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(info.xing, 0);

    // closed_gop is bit 25 after the group start code: byte 7, mask 0x40.
    ASSERT_EQ(bytes[f.group_offset + 3], 0xB8);
    ASSERT_TRUE(bytes[f.group_offset + 7] & 0x40);
    bytes[f.group_offset + 7] &= static_cast<uint8_t>(~0x40);
    ASSERT_EQ(probe_stream(&info, dir.file("open.m1v", bytes).c_str()), 1);
    EXPECT_EQ(info.xing, 1);
  }
}

}  // namespace

namespace {

// Containers: the probe reads the first bytes of the video stream inside;
// the record names the container and tells MPEG-2 video apart.
TEST(ProbeStream, Containers) {
  const struct {
    const char* file;
    int container;
    int mpeg2;
  } cases[] = {
      {"system-ffmpeg.mpg", CONTAINER_SYSTEM, 0},    {"vcd-mplex.mpg", CONTAINER_SYSTEM, 0},
      {"dvd-ffmpeg.mpg", CONTAINER_PROGRAM, 0},      {"program-mplex.mpg", CONTAINER_PROGRAM, 0},
      {"avseq-form2.dat", CONTAINER_CDXA, 0},        {"sectors-form1.bin", CONTAINER_SECTORS, 0},
      {"container-clip.m1v", CONTAINER_ELEMENTARY, 0}, {"mpeg2.m2v", CONTAINER_ELEMENTARY, 1},
      {"mpeg2-dvd.mpg", CONTAINER_PROGRAM, 1},       {"clip-ffmpeg.ts", CONTAINER_TRANSPORT, 0},
      {"clip-ffmpeg.m2ts", CONTAINER_M2TS, 0},       {"clip-lpcm.vob", CONTAINER_PROGRAM, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(SOURCE_DIR) + "/tests/data/" + c.file;
    StreamInfo info = sentinel_info();
    ASSERT_EQ(probe_stream(&info, path.c_str()), PROBE_OK);
    EXPECT_EQ(info.container, c.container);
    EXPECT_EQ(info.mpeg2, c.mpeg2);
    EXPECT_EQ(info.stream_length, static_cast<int32_t>(read_file(path).size()));
    if (!c.mpeg2) {
      EXPECT_EQ(info.horizontal_size, 176);
      EXPECT_EQ(info.vertical_size, 120);
    }
  }
}

// ISO/IEC 13818-2: the sequence extension's fields, the sizes and rates at
// their full values (the extension's high bits), the display size.
TEST(ProbeStream, Mpeg2SequenceExtension) {
  BitWriter w;
  w.start_code(0xB3).bits(0x040, 12).bits(48, 12).bits(1, 4).bits(3, 4);
  w.bits(5, 18).bit(1).bits(7, 10).bit(0).bit(0).bit(0).align();
  // Sequence extension: High Profile at High Level, interlaced, 4:2:0,
  // width extension 1, bit rate extension 3, buffer extension 2, rate n 1.
  w.start_code(0xB5).bits(1, 4).bits(0x14, 8).bit(0).bits(1, 2).bits(1, 2).bits(0, 2);
  w.bits(3, 12).bit(1).bits(2, 8).bit(1).bits(1, 2).bits(0, 5).align();
  w.start_code(0xB2).byte('x');
  w.start_code(0xB5).bits(2, 4).bits(5, 3).bit(0).bits(4000, 14).bit(1).bits(44, 14).align();
  w.start_code(0xB8).bits(0, 25).bit(1).bit(0).align();
  ScratchDir dir;
  const std::string path = dir.file("ext.m2v", w.finish());
  StreamInfo info = sentinel_info();
  ASSERT_EQ(probe_stream(&info, path.c_str()), PROBE_OK);
  EXPECT_EQ(info.mpeg2, 1);
  EXPECT_EQ(info.horizontal_size, 4096 + 64);
  EXPECT_EQ(info.vertical_size, 48);
  EXPECT_EQ(info.mb_width, 260);
  EXPECT_EQ(info.mb_height, 4);
  EXPECT_EQ(info.bit_rate, (3 << 18) + 5);
  EXPECT_EQ(info.vbv_buffer_size, (2 << 10) + 7);
  EXPECT_EQ(info.profile_and_level, 0x14);
  EXPECT_EQ(info.progressive_sequence, 0);
  EXPECT_EQ(info.chroma_format, 1);
  EXPECT_EQ(info.low_delay, 1);
  EXPECT_EQ(info.frame_rate_extension_n, 1);
  EXPECT_EQ(info.frame_rate_extension_d, 0);
  EXPECT_EQ(info.display_horizontal_size, 4000);
  EXPECT_EQ(info.display_vertical_size, 44);
  EXPECT_EQ(info.xing, 0);  // the group header after the extensions: closed
}

// A container without video, and one whose video comes only after more
// than the probe reads, are not MPEG-1 video.
TEST(ProbeStream, ContainerWithoutVideoInReach) {
  ScratchDir dir;
  Bytes audio_only = mpeg1_pack();
  for (int i = 0; i < 40; ++i) append(audio_only, mpeg1_packet(0xC0, payload_bytes(2000, i)));
  StreamInfo info = sentinel_info();
  EXPECT_EQ(probe_stream(&info, dir.file("audio.mpg", audio_only).c_str()), PROBE_NOT_MPEG_VIDEO);

  Bytes late = mpeg1_pack();
  while (late.size() < PROBE_MAX_FILE_BYTES + 70000)
    append(late, mpeg1_packet(0xC0, payload_bytes(60000, 1)));
  const Bytes seq = read_file(std::string(SOURCE_DIR) + "/tests/data/container-clip.m1v");
  append(late, mpeg1_packet(0xE0, Bytes(seq.begin(), seq.begin() + 2000)));
  EXPECT_EQ(probe_stream(&info, dir.file("late.mpg", late).c_str()), PROBE_NOT_MPEG_VIDEO);
  // The same video packet within reach is found.
  Bytes early = mpeg1_pack();
  append(early, mpeg1_packet(0xC0, payload_bytes(60000, 1)));
  append(early, mpeg1_packet(0xE0, Bytes(seq.begin(), seq.begin() + 2000)));
  EXPECT_EQ(probe_stream(&info, dir.file("early.mpg", early).c_str()), PROBE_OK);
  EXPECT_EQ(info.container, CONTAINER_SYSTEM);
}

}  // namespace
