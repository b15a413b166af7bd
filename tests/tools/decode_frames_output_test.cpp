// decode_frames' output: a write that fails (a full device, a file size
// limit, a directory that is not there) ends the run with the path and the
// reason, status 2, for -o, -raw and -ppm, with and without the writer
// thread; and the writer thread writes the same bytes in the same order as
// the writes made on the decoding thread.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

const std::string decode_frames = std::string(BIN_DIR) + "/decode_frames";
std::string fixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

// Runs a shell command; its exit status (-1: it did not exit).
int run(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct FailingWrite {
  const char* what;
  // Options after decode_frames; DIR is the scratch directory.
  std::string options;
  // Set-up in DIR before the run: a symbolic link NAME -> /dev/full ("" none).
  std::string full_link;
  // Shell words before the command (a file size limit).
  std::string prefix;
  // The line expected on standard error, DIR replaced.
  std::string message;
};

std::string with_dir(std::string s, const std::string& dir) {
  for (std::size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir);
  return s;
}

TEST(DecodeFramesOutput, AFailedWriteEndsWithThePathAndTheReason) {
  const std::string full = "No space left on device";
  const std::vector<FailingWrite> cases = {
      {"-o on a full device", "-o /dev/full", "", "", "cannot write /dev/full: " + full},
      {"-o - on a full device", "-o - >/dev/full", "", "", "cannot write standard output: " + full},
      {"-raw on a full device", "-dither gray -raw /dev/full", "", "", "cannot write /dev/full: " + full},
      {"-ppm, the first file on a full device", "-dither gray -ppm DIR", "000001.ppm", "",
       "cannot write DIR/000001.ppm: " + full},
      {"-ppm, a later file on a full device", "-dither ordered2 -ppm DIR", "000004.ppm", "",
       "cannot write DIR/000004.ppm: " + full},
      {"-ppm into a directory that is not there", "-dither gray -ppm DIR/none", "", "",
       "cannot write DIR/none/000001.ppm: No such file or directory"},
      // 30 pictures of 352x240 are 3.8 MB: the limit ends them in the middle.
      {"-o past the file size limit", "-o DIR/out.y4m", "", "trap '' XFSZ; ulimit -f 200;",
       "cannot write DIR/out.y4m: File too large"},
      {"-raw past the file size limit", "-dither color -raw DIR/out.raw", "",
       "trap '' XFSZ; ulimit -f 200;", "cannot write DIR/out.raw: File too large"},
  };
  for (const FailingWrite& c : cases) {
    for (int threads : {1, 3}) {
      ScratchDir dir;
      ASSERT_FALSE(dir.path().empty());
      if (!c.full_link.empty())
        std::filesystem::create_symlink("/dev/full", dir.path() + "/" + c.full_link);
      const std::string err = dir.path() + "/stderr";
      const std::string command = "sh -c \"" + c.prefix + " exec " + decode_frames + " -threads " +
                                  std::to_string(threads) + " " + with_dir(c.options, dir.path()) +
                                  " " + fixture("ipb.m1v") + " 2>" + err + "\"";
      EXPECT_EQ(run(command), 2) << c.what << ", " << threads << " threads";
      const std::string said = read_file(err);
      EXPECT_NE(said.find("decode_frames: " + with_dir(c.message, dir.path()) + "\n"), std::string::npos)
          << c.what << ", " << threads << " threads: " << said;
      EXPECT_EQ(said.find("pictures:"), std::string::npos) << c.what << ": no summary after a failure";
    }
  }
}

TEST(DecodeFramesOutput, TheWriterThreadWritesTheSameBytesInTheSameOrder) {
  // oddsize.m1v: cropped rows (the planes are wider than the picture).
  for (const char* stream : {"ipb.m1v", "oddsize.m1v", "closedgop.m1v"}) {
    ScratchDir dir;
    std::string y4m[2], raw[2];
    std::vector<std::string> ppm[2];
    for (int k = 0; k < 2; ++k) {
      const std::string tag = std::to_string(k);
      const std::string ppm_dir = dir.path() + "/ppm" + tag;
      std::filesystem::create_directory(ppm_dir);
      const std::string command = decode_frames + " -threads " + (k == 0 ? "1" : "3") +
                                  " -dither ordered2 -o " + dir.path() + "/out" + tag + ".y4m -raw " +
                                  dir.path() + "/out" + tag + ".raw -ppm " + ppm_dir + " " +
                                  fixture(stream) + " 2>/dev/null";
      ASSERT_EQ(run(command), 0) << stream;
      y4m[k] = read_file(dir.path() + "/out" + tag + ".y4m");
      raw[k] = read_file(dir.path() + "/out" + tag + ".raw");
      for (int i = 1; std::filesystem::exists(ppm_dir + "/" + std::string(6 - std::to_string(i).size(), '0') +
                                              std::to_string(i) + ".ppm");
           ++i)
        ppm[k].push_back(read_file(ppm_dir + "/" + std::string(6 - std::to_string(i).size(), '0') +
                                   std::to_string(i) + ".ppm"));
    }
    EXPECT_GT(y4m[0].size(), 1000u) << stream;
    EXPECT_TRUE(y4m[0] == y4m[1]) << stream << ": YUV4MPEG2 differs";
    EXPECT_GT(raw[0].size(), 1000u) << stream;
    EXPECT_TRUE(raw[0] == raw[1]) << stream << ": display bytes differ";
    EXPECT_GT(ppm[0].size(), 1u) << stream;
    EXPECT_TRUE(ppm[0] == ppm[1]) << stream << ": PPM files differ";
  }
}

}  // namespace
