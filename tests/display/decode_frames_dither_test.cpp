// decode_frames -dither WORD -ppm DIR: every dither word on pictures of the
// real decoder, the ordered family compared on them, -threads N writes the
// bytes of -threads 1, and changes of dither mode in the middle of a stream
// (-script "... dither WORD ...").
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

// Runs decode_frames on a fixture with one dither (and further arguments);
// the PPMs land in a fresh directory whose path is returned (empty on
// failure). pictures < 0: all.
std::string dither_to_ppm(const std::string& word, const std::string& fixture, int pictures,
                          const std::string& more = "") {
  char dir_template[] = "/tmp/dither_ppm_XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return "";
  const std::string dir = dir_template;
  const std::string count = pictures < 0 ? "" : " -n " + std::to_string(pictures);
  const std::string cmd = std::string(BIN_DIR) + "/decode_frames -dither " + word + " -ppm " +
                          dir + count + " " + more + " " + TEST_DATA_DIR + "/" + fixture +
                          " 2>/dev/null";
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
                         const std::string& dir, std::string& y4m, std::string& raw,
                         const std::string& more = "") {
  const std::string cmd = std::string(BIN_DIR) + "/decode_frames -split-min 0 -threads " +
                          std::to_string(threads) + " " + more + " -dither " + word + " -o " + dir +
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
  // Both reconstruction arithmetics (decoder/arithmetic.h).
  for (const char* arithmetic : {"", "-approximate"})
    for (const DitherWord& w : dither_words) {
      SCOPED_TRACE(std::string(w.word) + " " + arithmetic);
      std::string y4m1, raw1, y4m4, raw4;
      ASSERT_TRUE(decode_with_threads(fixture, w.word, 1, dir, y4m1, raw1, arithmetic));
      ASSERT_TRUE(decode_with_threads(fixture, w.word, 4, dir, y4m4, raw4, arithmetic));
      EXPECT_TRUE(y4m1 == y4m4) << "pictures differ";
      EXPECT_TRUE(raw1 == raw4) << "display buffers differ";
    }
  remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThreadedDecodeFrames,
                         ::testing::Values("ipb", "opengop", "closedgop", "intra", "ponly",
                                           "matrices", "oddsize", "oneslice"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(ThreadedDecodeFrames, SeeksAndDitherChangesSeeTheBytesOfOneThread) {
  // Fast motion, rewinds and changes of mode with dithers running beside the
  // decoding: the same pictures and display buffers as one thread, from
  // each kind of dither (stripes, passes, whole, and mbordered's copies).
  char dir_template[] = "/tmp/dither_seeks_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string script =
      "-script \"play 7, ff 2, play 3, fr 1, dither fs4, play 5, rewind, dither color, "
      "play 4, ff 1, dither mbordered, play 6, dither hybrid2, fr 2, play 3, dither ordered2, "
      "play\"";
  // Slices side by side, and one-slice pictures decoded in batches (a seek
  // between two pictures of a batch drops it).
  for (const char* fixture : {"ipb.m1v", "oneslice.m1v"})
    for (const char* arithmetic : {"", " -approximate"}) {
      SCOPED_TRACE(std::string(fixture) + arithmetic);
      std::string y4m1, raw1, y4m4, raw4;
      ASSERT_TRUE(decode_with_threads(fixture, "ordered", 1, dir, y4m1, raw1, script + arithmetic));
      ASSERT_TRUE(decode_with_threads(fixture, "ordered", 4, dir, y4m4, raw4, script + arithmetic));
      EXPECT_TRUE(y4m1 == y4m4) << "pictures differ";
      EXPECT_TRUE(raw1 == raw4) << "display buffers differ";
    }
  remove_dir(dir);
}

// Every PPM of a directory, in order.
std::vector<Ppm> read_pictures(const std::string& dir) {
  std::vector<Ppm> pictures;
  for (int n = 1;; ++n) {
    Ppm p;
    if (!read_ppm(picture_path(dir, n), p)) break;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The picture types of a stream in display order: a B picture is shown when
// it is decoded, an I or P picture when the next one arrives, the last at
// the end.
std::vector<int> display_order_types(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> d(std::istreambuf_iterator<char>(in), {});
  std::vector<int> order;
  int held = 0;
  for (std::size_t i = 0; i + 5 < d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0) continue;
    const int type = (d[i + 5] >> 3) & 7;
    if (type == 3) {
      order.push_back(type);
    } else {
      if (held != 0) order.push_back(held);
      held = type;
    }
  }
  if (held != 0) order.push_back(held);
  return order;
}

// A change of dither mode between two pictures ("play N, dither TO, play"):
// the picture on screen is shown again at once in the new mode, and every
// picture after it equals the picture of a plain decode in the new mode at
// the same position. Covers the modes that read luminance alone (their
// pictures must still carry chrominance for the next mode), the change of
// output form (bytes, bits, words, 2x2 blocks), the mode that copies
// dithered pixels, and changes before and after the first predicted
// picture. The mbordered dither carries dithered pixels from a reference to
// the pictures predicted from it, so a change into it equals a plain decode
// from the next intra picture on; what it shows at once is its dither of the
// whole picture, which equals ordered2's.
TEST(DecodeFramesDither, ChangeOfModeShowsWhatAFreshDecodeShows) {
  struct Case {
    const char* from;
    const char* to;
    int after;  // pictures played before the change
  } cases[] = {
      {"gray", "ordered2", 4},   {"mono", "fs4", 5},          {"threshold", "color", 3},
      {"fs4", "mono", 4},        {"ordered2", "mbordered", 4}, {"mbordered", "hybrid", 5},
      {"color", "gray", 4},      {"hybrid2", "2x2", 7},        {"2x2", "fs2fast", 2},
      {"fs2", "hybrid2", 8},     {"ordered", "threshold", 6},  {"gray", "fs2", 1},
  };
  const std::string fixture = "oddsize.m1v";
  const std::vector<int> types = display_order_types(std::string(TEST_DATA_DIR) + "/" + fixture);
  ASSERT_EQ(types.size(), 15u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " after " + std::to_string(c.after));
    const std::string to = c.to;
    const std::string before_dir =
        dither_to_ppm(c.from, fixture, -1, "-script \"play " + std::to_string(c.after) + "\"");
    const std::string plain_dir = dither_to_ppm(c.to, fixture, -1);
    const std::string whole_dir = to == "mbordered" ? dither_to_ppm("ordered2", fixture, -1) : "";
    const std::string changed_dir = dither_to_ppm(
        c.from, fixture, -1,
        "-script \"play " + std::to_string(c.after) + ", dither " + to + ", play\"");
    ASSERT_FALSE(before_dir.empty() || plain_dir.empty() || changed_dir.empty());
    const std::vector<Ppm> before = read_pictures(before_dir), plain = read_pictures(plain_dir),
                           changed = read_pictures(changed_dir);
    const std::vector<Ppm> whole = to == "mbordered" ? read_pictures(whole_dir) : plain;
    // Pictures 0 .. k-1 shown before the change, picture k-1 again at k.
    const std::size_t k = before.size();
    ASSERT_GE(k, 1u);
    ASSERT_EQ(plain.size(), types.size());
    ASSERT_EQ(changed.size(), plain.size() + 1);
    for (std::size_t i = 0; i < k; ++i)
      EXPECT_EQ(changed[i].rgb, before[i].rgb) << "picture " << i << " before the change";
    EXPECT_EQ(changed[k].rgb, whole[k - 1].rgb) << "the picture on screen, again";
    std::size_t first = k;
    if (to == "mbordered")
      while (first < plain.size() && types[first] != 1) ++first;
    ASSERT_LT(first, plain.size());
    for (std::size_t j = first; j < plain.size(); ++j)
      EXPECT_EQ(changed[j + 1].rgb, plain[j].rgb) << "picture " << j << " after the change";
    for (const std::string& dir : {before_dir, plain_dir, whole_dir, changed_dir}) remove_dir(dir);
  }
}

}  // namespace
