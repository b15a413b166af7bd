// decode_frames -dither WORD -ppm DIR: every dither word on pictures of the
// real decoder, and the ordered family compared on them; -threads N writes
// the bytes of -threads 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/dither_mode.h"

namespace {

struct Ppm {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

bool read_ppm(const std::string& path, Ppm& p) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> p.width >> p.height >> maxval) || magic != "P6" || maxval != 255) return false;
  f.get();
  p.rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return p.rgb.size() == static_cast<std::size_t>(p.width) * p.height * 3;
}

// Runs decode_frames on a fixture with one dither; the PPMs land in a fresh
// directory whose path is returned (empty on failure).
std::string dither_to_ppm(const std::string& word, const std::string& fixture, int pictures) {
  char dir_template[] = "/tmp/dither_ppm_XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return "";
  const std::string dir = dir_template;
  const std::string cmd = std::string(BIN_DIR) + "/decode_frames -dither " + word + " -ppm " +
                          dir + " -n " + std::to_string(pictures) + " " + TEST_DATA_DIR + "/" +
                          fixture + " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return dir;
}

std::string picture_path(const std::string& dir, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06d.ppm", n);
  return dir + name;
}

void remove_dir(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DecodeFramesDither, EveryWordWritesItsPictures) {
  for (const DitherWord& w : dither_words) {
    const std::string dir = dither_to_ppm(w.word, "ipb.m1v", 3);
    ASSERT_FALSE(dir.empty()) << w.word;
    const int scale = w.mode == DM_2X2 ? 2 : 1;
    for (int n = 1; n <= 3; ++n) {
      Ppm p;
      ASSERT_TRUE(read_ppm(picture_path(dir, n), p)) << w.word << " picture " << n;
      EXPECT_EQ(p.width, 352 * scale) << w.word;
      EXPECT_EQ(p.height, 240 * scale) << w.word;
    }
    remove_dir(dir);
  }
}

double identical_fraction(const Ppm& a, const Ppm& b) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3)
    same += a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2];
  return static_cast<double>(same) * 3 / a.rgb.size();
}

TEST(DecodeFramesDither, OrderedFamilyOnDecodedPictures) {
  const int count = 30;
  const std::string ordered = dither_to_ppm("ordered", "ipb.m1v", count);
  const std::string ordered2 = dither_to_ppm("ordered2", "ipb.m1v", count);
  const std::string mbordered = dither_to_ppm("mbordered", "ipb.m1v", count);
  ASSERT_FALSE(ordered.empty() || ordered2.empty() || mbordered.empty());
  for (int n = 1; n <= count; ++n) {
    Ppm a, b, m;
    ASSERT_TRUE(read_ppm(picture_path(ordered, n), a)) << n;
    ASSERT_TRUE(read_ppm(picture_path(ordered2, n), b)) << n;
    ASSERT_TRUE(read_ppm(picture_path(mbordered, n), m)) << n;
    EXPECT_EQ(a.rgb, b.rgb) << "ordered and ordered2 differ in picture " << n;
    // mbordered dithers the coded macroblocks like ordered2 and copies
    // already-dithered pixels into the others: the intra picture is equal,
    // the rest nearly so.
    if (n == 1) {
      EXPECT_EQ(m.rgb, b.rgb);
    } else {
      EXPECT_GT(identical_fraction(m, b), 0.9) << "picture " << n;
    }
  }
  remove_dir(ordered);
  remove_dir(ordered2);
  remove_dir(mbordered);
  // Intra pictures only: every macroblock coded, mbordered equals ordered2.
  const std::string intra2 = dither_to_ppm("ordered2", "intra.m1v", 8);
  const std::string intram = dither_to_ppm("mbordered", "intra.m1v", 8);
  ASSERT_FALSE(intra2.empty() || intram.empty());
  for (int n = 1; n <= 8; ++n) {
    Ppm b, m;
    ASSERT_TRUE(read_ppm(picture_path(intra2, n), b)) << n;
    ASSERT_TRUE(read_ppm(picture_path(intram, n), m)) << n;
    EXPECT_EQ(m.rgb, b.rgb) << "intra picture " << n;
  }
  remove_dir(intra2);
  remove_dir(intram);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The shown pictures (YUV4MPEG2) and display buffers of one run.
bool decode_with_threads(const std::string& fixture, const std::string& word, int threads,
                         const std::string& dir, std::string& y4m, std::string& raw) {
  const std::string cmd = std::string(BIN_DIR) + "/decode_frames -split-min 0 -threads " +
                          std::to_string(threads) + " -dither " + word + " -o " + dir +
                          "/out.y4m -raw " + dir + "/out.raw " + TEST_DATA_DIR + "/" + fixture +
                          " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  y4m = read_file(dir + "/out.y4m");
  raw = read_file(dir + "/out.raw");
  return !y4m.empty() && !raw.empty();
}

// One case per fixture (the sanitizer stage runs a few of them).
class ThreadedDecodeFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(ThreadedDecodeFrames, WritesTheBytesOfOneThreadInEveryMode) {
  char dir_template[] = "/tmp/dither_threads_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string fixture = std::string(GetParam()) + ".m1v";
  for (const DitherWord& w : dither_words) {
    std::string y4m1, raw1, y4m4, raw4;
    ASSERT_TRUE(decode_with_threads(fixture, w.word, 1, dir, y4m1, raw1)) << w.word;
    ASSERT_TRUE(decode_with_threads(fixture, w.word, 4, dir, y4m4, raw4)) << w.word;
    EXPECT_TRUE(y4m1 == y4m4) << w.word << ": pictures differ";
    EXPECT_TRUE(raw1 == raw4) << w.word << ": display buffers differ";
  }
  remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThreadedDecodeFrames,
                         ::testing::Values("ipb", "opengop", "closedgop", "intra", "ponly",
                                           "matrices", "oddsize"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
