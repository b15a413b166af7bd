// decode_frames on containers: the pictures of every fixture are bit for bit
// those of the elementary stream ffmpeg extracts from it, when played, when
// driven through the position index (fast forward, fast reverse with the
// backward scan, rewind, loop) and when read from standard input, MPEG-1
// and MPEG-2 video alike; MPEG-2 video of 4:2:2 is refused with one line
// and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "tests/support/failing_terminal.h"

namespace {

struct ToolRun {
  std::string out;  // standard output
  std::string err;
  int status = -1;
};

ToolRun run_shell(const std::string& command) {
  char err_name[] = "/tmp/container-decode-err-XXXXXX";
  const int fd = mkstemp(err_name);
  close(fd);
  ToolRun r;
  std::FILE* p = popen((command + " 2>" + err_name).c_str(), "r");
  if (p == nullptr) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  std::ifstream in(err_name);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(err_name);
  return r;
}

std::string data(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }
const std::string decode_frames = std::string(BIN_DIR) + "/decode_frames";

class ContainerDecode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/container-decode-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    es = scratch + "/video.m1v";
    const bool mpeg2 = std::string(GetParam()).rfind("mpeg2", 0) == 0;
    ASSERT_EQ(run_shell("ffmpeg -hide_banner -loglevel quiet -y -i '" + data(GetParam()) +
                        "' -map 0:v -c copy -f " + (mpeg2 ? "mpeg2video" : "mpeg1video") +
                        " '" + es + "'")
                  .status,
              0);
  }
  void TearDown() override { std::system(("rm -rf '" + scratch + "'").c_str()); }
  // decode_frames' pictures (YUV4MPEG2 on standard output) for `input`.
  ToolRun pictures(const std::string& options, const std::string& input) {
    return run_shell(decode_frames + " -o - " + options + " '" + input + "'");
  }
  std::string scratch, es;
};

TEST_P(ContainerDecode, PicturesAreThoseOfTheExtractedStream) {
  const std::string container = data(GetParam());
  for (const char* options :
       {"", "-script 'play 9, ff 2, fr 3, rewind, play 4'", "-script 'play, fr 5, ff 1, play 3'",
        "-script 'ff 3, fr 2, play'", "-loop 2"}) {
    SCOPED_TRACE(options);
    const ToolRun plain = pictures(options, es);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GT(plain.out.size(), 100000u);
    const ToolRun demuxed = pictures(options, container);
    EXPECT_EQ(demuxed.status, 0) << demuxed.err;
    EXPECT_TRUE(demuxed.out == plain.out) << "pictures differ from the elementary stream's";
  }
  // Standard input: no seeking, the same pictures.
  const ToolRun piped = run_shell("cat '" + container + "' | " + decode_frames + " -o - -");
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == pictures("", es).out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerDecode,
                         ::testing::Values("system-ffmpeg.mpg", "vcd-ffmpeg.mpg", "dvd-ffmpeg.mpg",
                                           "program-ffmpeg.vob", "system-mplex.mpg",
                                           "vcd-mplex.mpg", "program-mplex.mpg", "dvd-mplex.mpg",
                                           "avseq-form2.dat", "sectors-form1.bin", "clip-ffmpeg.ts",
                                           "clip-ffmpeg.m2ts", "clip-ac3.ts", "clip-ac3.vob",
                                           "clip-lpcm.vob", "clip-ac3-mplex.vob",
                                           "clip-lpcm-mplex.vob", "mpeg2-interlaced.vob",
                                           "mpeg2-interlaced.ts"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Sound without video, from a file and from a pipe: one line naming the
// input, status 1. Scrambled video likewise.
TEST(ContainerDecodeRefusal, SoundWithoutVideoIsRefusedWithOneLine) {
  char dir[] = "/tmp/container-refusal-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* format : {"mpegts", "vob"}) {
    SCOPED_TRACE(format);
    const std::string path = std::string(dir) + "/sound." + format;
    ASSERT_EQ(run_shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.3 -c:a ac3 -f " +
                        std::string(format) + " '" + path + "'")
                  .status,
              0);
    const ToolRun r = run_shell(decode_frames + " -o /dev/null '" + path + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "decode_frames: " + path + ": no video stream\n");
    const ToolRun piped = run_shell("cat '" + path + "' | " + decode_frames + " -o /dev/null -");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "decode_frames: -: no video stream\n");
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// MPEG-2 video of 4:2:2 is refused with one line naming the file.
TEST(ContainerDecodeRefusal, Mpeg2Of422IsRefusedWithOneLine) {
  for (const char* name : {"mpeg2-422.m2v", "mpeg2-422-dvd.mpg"}) {
    SCOPED_TRACE(name);
    const ToolRun r = run_shell(decode_frames + " -o /dev/null '" + data(name) + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "decode_frames: " + data(name) + ": 4:2:2 video is not supported\n");
  }
}

}  // namespace

namespace {

// Damaged containers end cleanly: cut at odd places, bytes overwritten
// inside packet headers (lying lengths, ids), garbage between packs. The
// decoder plays what it gets and ends (status 0), or the start is no stream
// (status 1, one line); it never dies of a signal.
TEST(ContainerDecodeDamage, DamagedContainersEndCleanly) {
  char dir[] = "/tmp/container-damage-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/damaged.mpg";
  for (const char* name : {"system-ffmpeg.mpg", "dvd-mplex.mpg", "avseq-form2.dat"}) {
    std::ifstream in(data(name), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    for (int variant = 0; variant < 6; ++variant) {
      SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant));
      std::string bytes = original;
      if (variant == 0) bytes.resize(bytes.size() / 3 + 1001);  // cut inside a packet
      // Every packet length byte, or every stream id, overwritten.
      for (std::size_t i = 0; i + 6 < bytes.size(); ++i) {
        if (bytes.compare(i, 3, std::string("\0\0\1", 3)) != 0) continue;
        const auto id = static_cast<unsigned char>(bytes[i + 3]);
        if (variant == 1 && id >= 0xC0 && i % 3 == 0) bytes[i + 4] = static_cast<char>(0xFF);
        if (variant == 2 && id == 0xE0 && i % 5 == 0) bytes[i + 3] = static_cast<char>(0xE1);
        if (variant == 3 && id == 0xBA && i % 2 == 0) bytes.insert(i, "\x55\x00\x00\x01\x07garbage");
        if (variant == 4 && id == 0xE0) bytes[i + 5] = 0;  // lengths shortened
        if (variant == 5 && id >= 0xC0 && i > bytes.size() / 2) bytes[i + 6] = static_cast<char>(0x4F);
        if (variant == 3) i += 12;
      }
      std::ofstream(path, std::ios::binary) << bytes;
      for (const char* script : {"play", "play, fr 5, ff 3, rewind, play 4"}) {
        const ToolRun r =
            run_shell(decode_frames + " -o /dev/null -script '" + script + "' '" + path + "'");
        EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err == "This is not a valid MPEG stream.\n"))
            << script << ": status " << r.status << " " << r.err.substr(0, 300);
      }
    }
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace

namespace {

// Video CD files whose lead-in sectors are damaged play as the undamaged
// file: zero-filled Form 2 sectors in front of the first pack with one bit
// flipped into a picture start code (00 00 01 00), a junk sector holding
// stray start codes, the first sector's sync pattern broken. The pictures
// are bit for bit those of the file without the lead-in.
std::string lead_in_sector(const std::string& user_data) {
  std::string s("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
  s += std::string("\x00\x02\x00\x02", 4);
  s += std::string("\x01\x01\x62\x0F\x01\x01\x62\x0F", 8);
  s += user_data;
  s.resize(2352, '\0');
  return s;
}

void put_le32(std::string& b, std::size_t at, std::size_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(ContainerDecodeDamage, DamagedLeadInSectorsArePassedOver) {
  char dir[] = "/tmp/container-lead-in-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/lead-in.dat";
  std::string zeros(2324, '\0');
  std::string flipped = zeros;
  flipped[1001] = '\x01';  // 00 00 01 00 among the zeros
  std::string junk;
  for (int i = 0; i < 2324; ++i) junk += static_cast<char>((i * 37 + 11) % 251 + 2);
  junk.replace(100, 8, std::string("\x00\x00\x01\xB3\x00\x00\x01\xE0", 8));
  junk.replace(900, 5, std::string("\x00\x00\x01\xBA\x44", 5));
  struct Case {
    const char* what;
    const char* fixture;
    std::size_t header;  // bytes in front of the sectors (RIFF)
    std::vector<std::string> lead_in;
    bool break_first_sync;
  };
  const Case cases[] = {
      {"a flipped bit in zero Form 2 sectors", "avseq-form2.dat", 44,
       {lead_in_sector(zeros), lead_in_sector(flipped), lead_in_sector(zeros)}, false},
      {"a junk sector with stray start codes", "avseq-form2.dat", 44,
       {lead_in_sector(zeros), lead_in_sector(junk)}, false},
      {"raw sectors: the first sync broken, a flipped bit", "sectors-form1.bin", 0,
       {lead_in_sector(zeros), lead_in_sector(flipped)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ifstream in(data(c.fixture), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    std::string bytes = original.substr(0, c.header);
    for (const std::string& s : c.lead_in) bytes += s;
    if (c.break_first_sync) bytes[c.header + 5] = '\x3C';
    bytes += original.substr(c.header);
    if (c.header > 0) {  // the RIFF and data chunk sizes
      put_le32(bytes, 4, bytes.size() - 8);
      put_le32(bytes, c.header - 4, bytes.size() - c.header);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    const ToolRun want = run_shell(decode_frames + " -o - '" + data(c.fixture) + "'");
    ASSERT_EQ(want.status, 0);
    ASSERT_GT(want.out.size(), 100000u);
    for (const char* options : {"", "-script 'play 5, ff 2, fr 3, rewind, play 4'"}) {
      const ToolRun got = run_shell(decode_frames + " -o - " + options + " '" + path + "'");
      EXPECT_EQ(got.status, 0) << options << ": " << got.err;
      const ToolRun again = run_shell(decode_frames + " -o - " + options + " '" + data(c.fixture) + "'");
      EXPECT_TRUE(got.out == again.out) << options << ": the pictures differ from the undamaged file's";
    }
    // Standard input too.
    const ToolRun piped = run_shell("cat '" + path + "' | " + decode_frames + " -o - -");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == want.out);
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// Damaged transport streams end cleanly: packets lost, continuity counters
// jumping, the PAT or the PMT missing, a PMT that changes its video PID,
// wrong CRCs, sync lost, packets scrambled. The decoder plays what it gets
// and ends with status 0, or ends with status 1 and one line.
TEST(ContainerDecodeDamage, DamagedTransportStreamsEndCleanly) {
  char dir[] = "/tmp/transport-damage-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/damaged.ts";
  std::ifstream in(data("clip-ffmpeg.ts"), std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), {});
  constexpr std::size_t P = 188;
  ASSERT_EQ(original.size() % P, 0u);
  auto pid_of = [](const std::string& b, std::size_t at) {
    return (static_cast<unsigned char>(b[at + 1]) & 0x1F) << 8 | static_cast<unsigned char>(b[at + 2]);
  };
  struct Variant {
    const char* what;
    std::string (*make)(const std::string&);
  };
  // ffmpeg's PIDs: the PMT's and the video's.
  static constexpr int pmt = 0x1000, video = 0x100;
  static constexpr auto pid = pid_of;
  const Variant variants[] = {
      {"every 23rd packet lost",
       [](const std::string& b) {
         std::string out;
         for (std::size_t at = 0; at < b.size(); at += P)
           if ((at / P) % 23 != 22) out += b.substr(at, P);
         return out;
       }},
      {"continuity counters jumping",
       [](const std::string& b) {
         std::string out = b;
         for (std::size_t at = 0; at < out.size(); at += P * 7) out[at + 3] = static_cast<char>(out[at + 3] ^ 0x05);
         return out;
       }},
      {"no PAT",
       [](const std::string& b) {
         std::string out;
         for (std::size_t at = 0; at < b.size(); at += P)
           if (pid(b, at) != 0) out += b.substr(at, P);
         return out;
       }},
      {"no PAT and no PMT",
       [](const std::string& b) {
         std::string out;
         for (std::size_t at = 0; at < b.size(); at += P)
           if (pid(b, at) != 0 && pid(b, at) != pmt) out += b.substr(at, P);
         return out;
       }},
      {"wrong CRCs",
       [](const std::string& b) {
         std::string out = b;
         for (std::size_t at = 0; at < out.size(); at += P)
           if (pid(out, at) == 0 || pid(out, at) == pmt) out[at + 12] = static_cast<char>(out[at + 12] ^ 0x40);
         return out;
       }},
      {"the PMT changes its version and video PID midway",
       [](const std::string& b) {
         std::string out = b;
         for (std::size_t at = out.size() / 2 / P * P; at < out.size(); at += P) {
           if (pid(out, at) == pmt) out[at + 10] = static_cast<char>(out[at + 10] ^ 0x02);  // version
           if (pid(out, at) == video) out[at + 2] = static_cast<char>(0x77);  // another PID
         }
         return out;
       }},
      {"garbage between packets",
       [](const std::string& b) {
         std::string out;
         for (std::size_t at = 0; at < b.size(); at += P) {
           out += b.substr(at, P);
           if ((at / P) % 31 == 5) out += std::string(77, '\x47');
         }
         return out;
       }},
      {"cut inside a packet", [](const std::string& b) { return b.substr(0, b.size() / 2 + 99); }},
      {"video scrambled from the middle on",
       [](const std::string& b) {
         std::string out = b;
         for (std::size_t at = out.size() / 2 / P * P; at < out.size(); at += P)
           if (pid(out, at) == video) out[at + 3] = static_cast<char>(out[at + 3] | 0x80);
         return out;
       }},
      {"video scrambled throughout",
       [](const std::string& b) {
         std::string out = b;
         for (std::size_t at = 0; at < out.size(); at += P)
           if (pid(out, at) == video) out[at + 3] = static_cast<char>(out[at + 3] | 0x80);
         return out;
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    std::ofstream(path, std::ios::binary) << v.make(original);
    for (const char* script : {"play", "play, fr 5, ff 3, rewind, play 4"}) {
      const ToolRun r = run_shell(decode_frames + " -o /dev/null -script '" + script + "' '" + path + "'");
      const bool one_line = r.err.find('\n') == r.err.size() - 1;
      if (std::string(v.what) == "video scrambled throughout") {
        EXPECT_EQ(r.err, "decode_frames: " + path + ": scrambled transport stream\n");
      }
      EXPECT_TRUE(r.status == 0 || (r.status == 1 && one_line))
          << script << ": status " << r.status << " " << r.err.substr(0, 300);
    }
    const ToolRun piped = run_shell("cat '" + path + "' | " + decode_frames + " -o /dev/null -");
    EXPECT_TRUE(piped.status == 0 || (piped.status == 1 && piped.err.find('\n') == piped.err.size() - 1))
        << "pipe: status " << piped.status << " " << piped.err.substr(0, 300);
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace

namespace {

// A read error says why, with the errno of the failing read, the same way
// for an elementary stream and for every container: "decode_frames: PATH:
// Input/output error", status 1. The input is a terminal whose other side
// is closed after some bytes of the file (every read then fails with EIO).
TEST(ContainerDecodeReadError, ReadErrorNamesTheReason) {
  const struct Case {
    const char* fixture;
    std::size_t bytes;  // how much of it is read before the error
  } cases[] = {
      {"ipb.m1v", 30000},          {"ipb.m1v", 100000},         {"system-ffmpeg.mpg", 20000},
      {"system-ffmpeg.mpg", 50000}, {"avseq-form2.dat", 90000}, {"program-mplex.mpg", 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " cut at " + std::to_string(c.bytes));
    std::ifstream in(data(c.fixture), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(std::min(bytes.size(), c.bytes));
    FailingTerminal terminal(bytes);
    ASSERT_TRUE(terminal.ok());
    const ToolRun r = run_shell(terminal.as_standard_input(decode_frames + " -o /dev/null -"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "decode_frames: -: Input/output error\n");
  }
}

}  // namespace

namespace {

// An endless input without MPEG video (/dev/zero), or one longer than the
// probe reads without a start code or a video packet, is given up on after
// a bounded amount of data: "decode_frames: PATH: no MPEG video found",
// status 1 (the test's timeout shows it is not read forever).
TEST(ContainerDecodeNoVideo, InputWithoutVideoIsGivenUpOn) {
  char dir[] = "/tmp/container-no-video-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string scratch = dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(scratch + "/" + name, std::ios::binary) << bytes;
    return scratch + "/" + name;
  };
  // A pack, then padding packets only.
  std::string padding("\x00\x00\x01\xBA\x21\x00\x01\x00\x01\x80\x1B\x91", 12);
  while (padding.size() < 700 * 1024) {
    padding += std::string("\x00\x00\x01\xBE\x07\xF8", 6);
    padding += std::string(2040, '\xFF');
  }
  // Video CD sectors holding zeros, under a RIFF header.
  std::string sectors("RIFF\0\0\0\0CDXAfmt \x10\0\0\0", 20);
  sectors += std::string(16, '\0') + "data" + std::string(4, '\0');
  for (int i = 0; i < 300; ++i) sectors += lead_in_sector(std::string(2324, '\0'));
  const std::string padded = write("padding.mpg", padding);
  const std::string empty_sectors = write("empty.dat", sectors);
  const std::string zeros = write("zeros.m1v", std::string(600 * 1024, '\0') + "\x00\x00\x01\xB3");
  const struct Case {
    std::string command, path;
  } cases[] = {
      {decode_frames + " -o /dev/null /dev/zero", "/dev/zero"},
      {"head -c 5000000 /dev/zero | " + decode_frames + " -o /dev/null -", "-"},
      {decode_frames + " -o /dev/null '" + zeros + "'", zeros},
      {decode_frames + " -o /dev/null '" + padded + "'", padded},
      {"cat '" + padded + "' | " + decode_frames + " -o /dev/null -", "-"},
      {decode_frames + " -o /dev/null '" + empty_sectors + "'", empty_sectors},
      {"cat '" + empty_sectors + "' | " + decode_frames + " -o /dev/null -", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun r = run_shell("timeout 60 " + c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "decode_frames: " + c.path + ": no MPEG video found\n");
  }
  std::system(("rm -rf '" + scratch + "'").c_str());
}

}  // namespace
