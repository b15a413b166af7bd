// decode_frames' position-index options: -loop replays the stream through
// restart_stream, -script drives fast motion and rewind, and standard input
// cannot rewind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "long_streams.h"

namespace {

struct ToolRun {
  int status;
  std::string out;  // standard output
};

ToolRun run(const std::string& arguments) {
  const std::string command = std::string(BIN_DIR) + "/decode_frames " + arguments + " 2>/dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  ToolRun r{-1, {}};
  if (p == nullptr) return r;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  r.status = pclose(p);
  return r;
}

// YUV4MPEG2 frames of an output, header stripped.
std::vector<std::string> frames(const std::string& y4m) {
  std::vector<std::string> result;
  std::size_t at = y4m.find('\n');
  while (at != std::string::npos && at + 1 < y4m.size()) {
    const std::size_t start = y4m.find('\n', at + 1);  // end of "FRAME"
    const std::size_t next = y4m.find("FRAME\n", start + 1);
    result.push_back(y4m.substr(start + 1, (next == std::string::npos ? y4m.size() : next) -
                                               start - 1));
    at = next == std::string::npos ? next : next - 1;
  }
  return result;
}

const std::string ipb = std::string(TEST_DATA_DIR) + "/ipb.m1v";

TEST(DecodeFramesIndex, LoopReplaysTheSameSequence) {
  const ToolRun once = run("-o - " + ipb);
  const ToolRun looped = run("-loop 2 -o - " + ipb);
  ASSERT_EQ(once.status, 0);
  ASSERT_EQ(looped.status, 0);
  const std::vector<std::string> a = frames(once.out), b = frames(looped.out);
  ASSERT_EQ(a.size(), 30u);
  ASSERT_EQ(b.size(), 3 * a.size());
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_TRUE(b[i] == a[i % a.size()]) << i;
  // -n ends a looped run after that many pictures.
  EXPECT_EQ(frames(run("-loop 5 -n 40 -o - " + ipb).out).size(), 40u);
}

TEST(DecodeFramesIndex, ScriptRewindShowsTheFirstPictureAgain) {
  const ToolRun once = run("-o - " + ipb);
  const ToolRun r = run("-script \"play 9, fr 1, rewind, play 4\" -o - " + ipb);
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> a = frames(once.out), b = frames(r.out);
  ASSERT_GE(b.size(), 6u);
  // After the rewind: the first picture, then play on as from the start.
  std::size_t i = b.size() - 1;
  while (i > 0 && !(b[i] == a[0])) --i;
  ASSERT_GT(i, 0u) << "no first picture after the rewind";
  for (std::size_t k = 0; i + k < b.size(); ++k) EXPECT_TRUE(b[i + k] == a[k]) << k;
}

TEST(DecodeFramesIndex, StandardInputCannotRewindButFastForwardScans) {
  const ToolRun ff = run("-script \"play 2, ff 1\" -o - - < " + ipb);
  EXPECT_EQ(ff.status, 0);
  EXPECT_GE(frames(ff.out).size(), 3u);
  EXPECT_NE(run("-script \"play 2, rewind\" - < " + ipb).status, 0);
  EXPECT_NE(run("-loop 1 - < " + ipb).status, 0);
  EXPECT_NE(run("-script \"jump 2\" " + ipb).status, 0);
}

TEST(DecodeFramesIndex, HelpDocumentsTheOptions) {
  const ToolRun r = run("-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-script"), std::string::npos);
  EXPECT_NE(r.out.find("-loop"), std::string::npos);
}

}  // namespace
