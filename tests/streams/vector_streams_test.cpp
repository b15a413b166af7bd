// decode_frames with the vector paths against decode_frames with the scalar
// paths (VISTREL_SCALAR=1) on every fixture stream: the shown pictures
// (-o) and the dithered output (-ppm) of the modes with vector code or
// whose input the vector code writes must be the same bytes, in the
// standard arithmetic and (pictures, mbordered) in the approximate one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string decode_frames = std::string(BIN_DIR) + "/decode_frames";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& command) {
  int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(TEST_DATA_DIR))
    if (e.path().extension() == ".m1v") v.push_back(e.path());
  v.push_back(fs::path(SOURCE_DIR) / "samples" / "sample.m1v");
  std::sort(v.begin(), v.end());
  return v;
}

class VectorStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vector_streams_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;

  // Output of one decode_frames run in sub-directory `name`: the -o file
  // followed by every -ppm file in order.
  std::string decode(const fs::path& stream, const std::string& dither, bool scalar,
                     const std::string& name, const std::string& more = "") {
    fs::path sub = dir / name;
    fs::create_directories(sub / "ppm");
    std::string cmd = std::string(scalar ? "VISTREL_SCALAR=1 " : "VISTREL_SCALAR=0 ") + "'" +
                      decode_frames + "' " + more + " -o '" + (sub / "out.y4m").string() + "'";
    if (!dither.empty()) cmd += " -dither " + dither + " -ppm '" + (sub / "ppm").string() + "'";
    cmd += " '" + stream.string() + "' 2>/dev/null";
    EXPECT_EQ(0, run(cmd)) << cmd;
    std::string all = slurp(sub / "out.y4m");
    std::vector<fs::path> ppms;
    for (const auto& e : fs::directory_iterator(sub / "ppm")) ppms.push_back(e.path());
    std::sort(ppms.begin(), ppms.end());
    for (const auto& p : ppms) all += slurp(p);
    fs::remove_all(sub);
    return all;
  }
};

TEST_F(VectorStreams, SameBytesAsScalarOnEveryFixture) {
  // No dither (pictures only), and the dithers with vector code of their
  // own or a vector-written input (mbordered copies predicted macroblocks).
  const char* const dithers[] = {"", "color", "ordered2", "mbordered", "2x2"};
  for (const fs::path& stream : fixtures())
    for (const char* d : dithers) {
      SCOPED_TRACE(stream.filename().string() + " dither '" + d + "'");
      std::string vec = decode(stream, d, false, "v");
      std::string sca = decode(stream, d, true, "s");
      ASSERT_GT(vec.size(), 1000u);
      EXPECT_TRUE(vec == sca) << "vector and scalar outputs differ";
    }
}

TEST_F(VectorStreams, ApproximateArithmeticSameBytesAsScalar) {
  for (const fs::path& stream : fixtures())
    for (const char* d : {"", "mbordered"}) {
      SCOPED_TRACE(stream.filename().string() + " dither '" + d + "' -approximate");
      std::string vec = decode(stream, d, false, "v", "-approximate");
      std::string sca = decode(stream, d, true, "s", "-approximate");
      ASSERT_GT(vec.size(), 1000u);
      EXPECT_TRUE(vec == sca) << "vector and scalar outputs differ";
    }
}

}  // namespace
