// seqpeek as a program: its output byte for byte, its standard error (always
// empty) and its exit status, on the fixtures and on synthetic streams.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/report.h"
#include "tests/probe/sequence_builder.h"

namespace {

// Runs the built program in a child process and compares what it prints and its exit status with
// text assembled here. run_seqpeek sends the child's two output streams to temporary files, waits
// for it and reads them back into a ProgramRun. The expected output is heading() plus a body: a
// fixed report, one filled in by fixture_report, or the refusal line. The container test instead
// derives its body from a second run on the video stream that ffmpeg copies out. NullArgumentZero
// alone skips the executable and calls seqpeek_report in a forked child, because it needs a null
// argv[0].
struct ProgramRun {
  std::string out, err;
  int status = -1;  // exit status as a shell sees it, -1 when not exited
};

// Takes ownership of `f`: it is closed here, which also deletes a tmpfile, so each stream can be
// read only once. The rewind is needed because the child wrote through a duplicated descriptor
// that shares the file offset, which therefore stands at the end of the output.
std::string slurp(FILE* f) {
  std::string text;
  std::rewind(f);
  // An int, so that a 0xFF byte in the output stays distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

// Runs bin/seqpeek with exactly `argv` (argv[0] included).
ProgramRun run_seqpeek(const std::vector<std::string>& argv) {
  // The executed path is independent of argv[0], so a test can choose any invocation name and
  // still start the same binary.
  const std::string program = std::string(BIN_DIR) + "/seqpeek";
  // The pointers refer to the strings inside `argv`, which must stay unmodified until execv. The
  // cast only satisfies execv's signature.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ProgramRun run;
  // The status is still -1 here, so a test that expects 0 or 255 fails rather than accepting empty
  // output.
  if (!out || !err) return run;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    execv(program.c_str(), args.data());
    // Reached only when execv fails. _exit leaves without running the parent's exit handlers or
    // flushing stdio buffers copied by fork, and 127 is the shell's status for a command that was
    // not found.
    _exit(127);
  }
  int wstatus = 0;
  // Waiting comes before reading, so the files hold the complete output. A child killed by a
  // signal leaves status at -1.
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// `name` must be the argv[0] given to the run and `file` the argument exactly as passed, since
// both are echoed: "sp" and "a.m1v" give "\nsp reports for a.m1v:\n\n".
std::string heading(const std::string& name, const std::string& file) {
  return "\n" + name + " reports for " + file + ":\n\n";
}

// The spelling "Marcoblock" is part of the expected output and must stay in step with the program.
// Bit rate is the stored field, not bit/s: 262143 is 2^18 - 1, the largest value of the 18-bit
// field.
const char* const IPB_REPORT =
    "Horizontal frame size : 352\n"
    "Vertical frame size   : 240\n"
    "Marcoblock width      : 22\n"
    "Marcoblock height     : 15\n"
    "\n"
    "Aspect ratio          : 1\n"
    "Picture rate          : 3\n"
    "Bit rate              : 262143\n"
    "VBV buffer size       : 3\n"
    "Stream length         : 155402\n"
    "\n"
    "Stream format         : IPB no constrained parameter\n"
    "\n";

// Written out in full because picture rate, bit rate and VBV size differ from the values fixed in
// fixture_report.
const char* const SAMPLE_REPORT =
    "Horizontal frame size : 352\n"
    "Vertical frame size   : 240\n"
    "Marcoblock width      : 22\n"
    "Marcoblock height     : 15\n"
    "\n"
    "Aspect ratio          : 1\n"
    "Picture rate          : 4\n"
    "Bit rate              : 1125\n"
    "VBV buffer size       : 20\n"
    "Stream length         : 239606\n"
    "\n"
    "Stream format         : IPB no constrained parameter\n"
    "\n";

// The report of the other fixtures differs from the IPB one only in sizes
// and length; all are ffmpeg's with variable bit rate and closed first groups.
std::string fixture_report(int w, int h, int length) {
  char text[1024];
  // Macroblock counts round up: 178x122 gives (178 + 15) / 16 = 12 and (122 + 15) / 16 = 8, while
  // 352 divides evenly and stays at 22.
  std::snprintf(text, sizeof text,
                "Horizontal frame size : %d\n"
                "Vertical frame size   : %d\n"
                "Marcoblock width      : %d\n"
                "Marcoblock height     : %d\n"
                "\n"
                "Aspect ratio          : 1\n"
                "Picture rate          : 3\n"
                "Bit rate              : 262143\n"
                "VBV buffer size       : 3\n"
                "Stream length         : %d\n"
                "\n"
                "Stream format         : IPB no constrained parameter\n"
                "\n",
                w, h, (w + 15) / 16, (h + 15) / 16, length);
  return text;
}

TEST(Seqpeek, Fixtures) {
  const std::string src = SOURCE_DIR;
  const struct {
    std::string file;
    std::string report;
  } cases[] = {
      {src + "/tests/data/ipb.m1v", IPB_REPORT},
      {src + "/samples/sample.m1v", SAMPLE_REPORT},
      {src + "/tests/data/intra.m1v", fixture_report(352, 240, 75136)},
      {src + "/tests/data/ponly.m1v", fixture_report(352, 240, 92576)},
      {src + "/tests/data/oddsize.m1v", fixture_report(178, 122, 44145)},
      {src + "/tests/data/matrices.m1v", fixture_report(352, 240, 79844)},
      {src + "/tests/data/closedgop.m1v", fixture_report(352, 240, 141369)},
      {src + "/tests/data/opengop.m1v", fixture_report(176, 144, 74828)},
  };
  for (const auto& c : cases) {
    ProgramRun run = run_seqpeek({"seqpeek", c.file});
    EXPECT_EQ(run.out, heading("seqpeek", c.file) + c.report);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// ISO/IEC 13818-2 streams: the same lines, then those naming MPEG-2, the
// profile and level, the chroma format, the scan and the rate extension,
// and the display size where a sequence display extension gives one.
TEST(Seqpeek, Mpeg2Fixtures) {
  const std::string data = std::string(SOURCE_DIR) + "/tests/data/";
  const struct {
    std::string file;
    std::string report;
  } cases[] = {
      {data + "mpeg2enc-dvd.m2v",
       "Horizontal frame size : 720\n"
       "Vertical frame size   : 576\n"
       "Marcoblock width      : 45\n"
       "Marcoblock height     : 36\n\n"
       "Aspect ratio          : 1\n"
       "Picture rate          : 3\n"
       "Bit rate              : 7500\n"
       "VBV buffer size       : 112\n"
       "Stream length         : 91406\n\n"
       "Stream format         : IPB no constrained parameter\n\n"
       "Video                 : MPEG-2\n"
       "Profile and level     : Main Profile at Main Level\n"
       "Chroma format         : 4:2:0\n"
       "Scan                  : interlaced\n"
       "Frame rate extension  : 1/1\n"
       "Display size          : 720x576\n\n"},
      {data + "mpeg2-422.m2v",
       "Horizontal frame size : 64\n"
       "Vertical frame size   : 64\n"
       "Marcoblock width      : 4\n"
       "Marcoblock height     : 4\n\n"
       "Aspect ratio          : 1\n"
       "Picture rate          : 3\n"
       "Bit rate              : 262143\n"
       "VBV buffer size       : 3\n"
       "Stream length         : 2764\n\n"
       "Stream format         : IPB no constrained parameter\n\n"
       "Video                 : MPEG-2\n"
       "Profile and level     : 4:2:2 Profile at Main Level\n"
       "Chroma format         : 4:2:2\n"
       "Scan                  : progressive\n"
       "Frame rate extension  : 1/1\n\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = run_seqpeek({"seqpeek", c.file});
    EXPECT_EQ(run.out, heading("seqpeek", c.file) + c.report);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Seqpeek, UsageWithoutArgument) {
  // The invocation name is printed unchanged.
  const ProgramRun run = run_seqpeek({"./tools/../seqpeek"});
  EXPECT_EQ(run.out, "usage: ./tools/../seqpeek filename\n");
  EXPECT_EQ(run.err, "");
  // An exit status keeps only the low eight bits, so a returned -1 would also be seen as 255.
  EXPECT_EQ(run.status, 255);
}

// Started with an empty argument vector (older kernels then pass a null
// argv[0]; newer ones pass ""), the report names the program itself instead
// of printing a null pointer. Called in a child to capture its output.
TEST(Seqpeek, NullArgumentZero) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Without this flush, test output still buffered in the parent would be copied by fork and
  // written into the captured file by the child's own fflush.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    char* argv[] = {nullptr};
    int status = seqpeek_report(0, argv);
    // stdout now goes to a file and is fully buffered, and _exit does not flush it, so the usage
    // text would be lost without this call.
    std::fflush(stdout);
    // The child must end here; returning would let it carry on with the remaining tests as a
    // second test process.
    _exit(status & 0xFF);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 255);
  EXPECT_EQ(slurp(out), "usage: seqpeek filename\n");
}

// Unreadable paths and files of the wrong kind get the same message on standard output and still
// exit with 0; only the missing argument gives 255. "-h" is treated as a file name, not as an
// option.
TEST(Seqpeek, NotAStream) {
  ScratchDir dir;
  const std::string missing = dir.path() + "/missing.m1v";
  const std::string text = dir.file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  const std::string group_first = dir.file("group.m1v", {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});
  const std::string picture_first = dir.file("picture.m1v", {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
  const std::string empty = dir.file("empty.m1v", {});
  for (const std::string& file : {missing, std::string(), std::string("-h"), text, group_first, picture_first,
                                  empty, dir.path()}) {
    SCOPED_TRACE(file);
    ProgramRun run = run_seqpeek({"sp", file});
    EXPECT_EQ(run.out, heading("sp", file) + "No MPEG-I-video-file.\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Seqpeek, OnlyTheFirstArgumentCounts) {
  const std::string ipb = std::string(SOURCE_DIR) + "/tests/data/ipb.m1v";
  // Had the later arguments been used, a second heading or a refusal line would break the exact
  // comparison.
  ProgramRun run = run_seqpeek({"seqpeek", ipb, "/nonexistent", "-v"});
  EXPECT_EQ(run.out, heading("seqpeek", ipb) + IPB_REPORT);
  EXPECT_EQ(run.status, 0);
}

// Synthetic streams: the format line from closed_gop and the constrained
// flag, sizes that are not macroblock multiples, leading bytes, matrices and
// blocks in front of the group header.
TEST(Seqpeek, SyntheticStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* size_lines;
    const char* format_line;
  };
  SequenceFields plain;
  SequenceFields constrained;
  constrained.constrained = 1;
  SequenceFields odd;
  odd.width = 353;
  odd.height = 241;
  SequenceFields both;
  both.intra_matrix = both.non_intra_matrix = true;
  const char* const size_352 =
      "Horizontal frame size : 352\nVertical frame size   : 240\n"
      "Marcoblock width      : 22\nMarcoblock height     : 15\n\n";
  // The 0x12 ends the run of zeros, so the first start code is the stream's own, at offset 6.
  std::vector<uint8_t> leading = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x12};
  std::vector<uint8_t> open = simple_stream(plain, false);
  leading.insert(leading.end(), open.begin(), open.end());
  // The extension block has to precede the user data, the order in which the probe passes over
  // them. The group header then lies at byte 140 + 14 + 44 = 198, and its set broken_link must not
  // alter the format line.
  BitWriter blocks;
  write_sequence_header(blocks, both);
  write_block(blocks, 0xB5, 10);
  write_block(blocks, 0xB2, 40);
  write_group_header(blocks, false, true);

  const Case cases[] = {
      {"closed, unconstrained", simple_stream(plain, true), size_352,
       "Stream format         : IPB no constrained parameter\n\n"},
      {"open, unconstrained", open, size_352, "Stream format         : XING no constrained parameter\n\n"},
      {"open, constrained", simple_stream(constrained, false), size_352,
       "Stream format         : XING constrained parameter\n\n"},
      {"closed, constrained, broken link", simple_stream(constrained, true, true), size_352,
       "Stream format         : IPB constrained parameter\n\n"},
      {"353x241", simple_stream(odd, true),
       "Horizontal frame size : 353\nVertical frame size   : 241\n"
       "Marcoblock width      : 23\nMarcoblock height     : 16\n\n",
       "Stream format         : IPB no constrained parameter\n\n"},
      {"leading bytes", leading, size_352, "Stream format         : XING no constrained parameter\n\n"},
      {"both matrices, extension and user data", blocks.finish(), size_352,
       "Stream format         : XING no constrained parameter\n\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.file("s.m1v", c.bytes);
    ProgramRun run = run_seqpeek({"seqpeek", file});
    // The middle lines are constant because no case changes the SequenceFields defaults for
    // aspect, rate, bit rate or VBV size. The length is that of the whole file, leading bytes
    // included.
    std::string expected = heading("seqpeek", file) + c.size_lines +
                           "Aspect ratio          : 12\n"
                           "Picture rate          : 3\n"
                           "Bit rate              : 2500\n"
                           "VBV buffer size       : 20\n"
                           "Stream length         : " +
                           std::to_string(c.bytes.size()) + "\n\n" + c.format_line;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace

namespace {

std::string replace_length(std::string report, long from, long to) {
  const std::string a = "Stream length         : " + std::to_string(from) + "\n";
  const std::string b = "Stream length         : " + std::to_string(to) + "\n";
  // Searching for the whole line, label and newline included, keeps a length of 100 from matching
  // inside 1000 or in another field. If the line is absent the report comes back unchanged.
  const std::size_t at = report.find(a);
  if (at != std::string::npos) report.replace(at, a.size(), b);
  return report;
}

// A container's report: the report of the video stream ffmpeg extracts from
// it (with the file's own length), then the line naming the container.
TEST(Seqpeek, Containers) {
  const std::string data = std::string(SOURCE_DIR) + "/tests/data/";
  const struct {
    const char* file;
    const char* container;
  } cases[] = {
      {"system-ffmpeg.mpg", "MPEG-1 system stream"},  {"system-mplex.mpg", "MPEG-1 system stream"},
      {"vcd-ffmpeg.mpg", "MPEG-1 system stream"},     {"dvd-mplex.mpg", "MPEG-2 program stream"},
      {"program-ffmpeg.vob", "MPEG-2 program stream"}, {"avseq-form2.dat", "Video CD (RIFF CDXA)"},
      {"sectors-form1.bin", "Video CD (raw sectors)"}, {"mpeg2-dvd.mpg", "MPEG-2 program stream"},
      {"clip-ffmpeg.ts", "MPEG-2 transport stream"},   {"clip-ac3.ts", "MPEG-2 transport stream"},
      {"clip-ffmpeg.m2ts", "MPEG-2 transport stream (192-byte packets)"},
      {"clip-ac3.vob", "MPEG-2 program stream"},       {"clip-lpcm.vob", "MPEG-2 program stream"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = data + c.file;
    const std::string es = dir.path() + "/video.m1v";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel quiet -y -i '" + path +
                           "' -map 0:v -c copy -f mpeg1video '" + es + "'")
                              .c_str()),
              0);
    const ProgramRun plain = run_seqpeek({"seqpeek", es});
    ASSERT_EQ(plain.out.find("No MPEG"), std::string::npos);
    const long es_size = static_cast<long>(read_file(es).size());
    const long size = static_cast<long>(read_file(path).size());
    const ProgramRun run = run_seqpeek({"seqpeek", path});
    const std::string body = plain.out.substr(heading("seqpeek", es).size());
    EXPECT_EQ(run.out, heading("seqpeek", path) + replace_length(body, es_size, size) +
                           "Container             : " + c.container + "\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  // No video stream in the container.
  std::vector<uint8_t> audio = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91,
                                0x00, 0x00, 0x01, 0xC0, 0x00, 0x04, 0x0F, 0x11, 0x22, 0x33};
  const std::string file = dir.file("audio.mpg", audio);
  EXPECT_EQ(run_seqpeek({"seqpeek", file}).out, heading("seqpeek", file) + "No MPEG-I-video-file.\n\n");
}

}  // namespace
