// Whole streams through decode_frames, compared with an independent decoder
// (ffmpeg, run at test time): the same pictures in the same order, each close
// to ffmpeg's by PSNR, in both arithmetics (decoder/arithmetic.h).
//
// The standard arithmetic must agree with ffmpeg about as well as two
// independent decoders of the standard agree with each other: its bounds
// are, per picture and per plane, 2 dB below the lowest agreement of
// libmpeg2's mpeg2dec with ffmpeg measured on the same stream (noted per
// case; the inverse transforms of the three decoders differ in the last
// bit, so no two of them are equal).
//
// The approximate arithmetic's half-pixel prediction averages two samples
// without rounding and its dequantisation rounds odd values toward zero, so
// its predicted pictures drift from ffmpeg's; its intra pictures must be
// closest. Its thresholds sit a little below the figures measured when they
// were set (noted per case).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string decode_frames = std::string(BIN_DIR) + "/decode_frames";

struct Result {
  std::string out;  // standard output
  int status = -1;  // exit status
};
Result run(const std::string& command) {
  Result r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
std::string quote(const std::string& s) { return "'" + s + "'"; }
std::string fixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

// The frames of a YUV4MPEG2 stream.
struct Y4m {
  int width = 0, height = 0;
  std::string header;
  std::vector<std::string> frames;
};
Y4m parse_y4m(const std::string& data) {
  Y4m y;
  std::size_t eol = data.find('\n');
  if (eol == std::string::npos) return y;
  y.header = data.substr(0, eol);
  std::smatch m;
  if (std::regex_search(y.header, m, std::regex(" W(\\d+) H(\\d+)"))) {
    y.width = std::stoi(m[1]);
    y.height = std::stoi(m[2]);
  }
  std::size_t size = y.width * y.height + 2 * ((y.width + 1) / 2) * ((y.height + 1) / 2);
  std::size_t pos = eol + 1;
  while (pos < data.size() && data.compare(pos, 6, "FRAME\n") == 0) {
    y.frames.push_back(data.substr(pos + 6, size));
    pos += 6 + size;
  }
  return y;
}

double psnr(const std::string& a, const std::string& b, std::size_t from, std::size_t count) {
  double se = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * count / se);
}

struct Comparison {
  int ours = 0, theirs = 0;
  double min_luma = 99, mean_luma = 0, min_all = 99, min_chroma = 99;
  std::vector<double> luma;  // per picture
};

// decode_frames -o - (with `options`) and ffmpeg's raw output for one file.
Comparison compare_with_ffmpeg(const std::string& path, const std::string& options) {
  Comparison c;
  Result mine = run(quote(decode_frames) + " " + options + " -o - " + quote(path) + " 2>/dev/null");
  EXPECT_EQ(mine.status, 0) << path;
  Y4m y = parse_y4m(mine.out);
  EXPECT_NE(y.header.find("C420jpeg"), std::string::npos);
  Result ref = run("ffmpeg -hide_banner -loglevel error -i " + quote(path) +
                " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
  EXPECT_EQ(ref.status, 0) << "ffmpeg must be installed (tools/ensure-packages test)";
  std::size_t luma = y.width * y.height;
  std::size_t chroma = ((y.width + 1) / 2) * ((y.height + 1) / 2);
  std::size_t size = luma + 2 * chroma;
  if (size == 0) return c;
  c.ours = static_cast<int>(y.frames.size());
  c.theirs = static_cast<int>(ref.out.size() / size);
  int n = std::min(c.ours, c.theirs);
  for (int i = 0; i < n; ++i) {
    std::string theirs = ref.out.substr(i * size, size);
    if (y.frames[i].size() != size) break;
    double l = psnr(y.frames[i], theirs, 0, luma);
    c.luma.push_back(l);
    c.min_luma = std::min(c.min_luma, l);
    c.mean_luma += l / n;
    c.min_all = std::min(c.min_all, psnr(y.frames[i], theirs, 0, size));
    c.min_chroma = std::min({c.min_chroma, psnr(y.frames[i], theirs, luma, chroma),
                             psnr(y.frames[i], theirs, luma + chroma, chroma)});
  }
  return c;
}

const std::string APPROXIMATE = "-approximate";
const std::string STANDARD = "";

struct StreamCase {
  const char* file;
  int pictures;
  double approximate_min_luma;  // lowest per-picture luminance PSNR allowed
  // The standard arithmetic's bounds, luminance and each chrominance plane.
  double min_luma, min_chroma;
};
// Approximate: measured minimum luminance PSNR (dB) when set: intra 58.8,
// ipb 41.0, ponly 39.1, matrices 42.4, oddsize 40.3, closedgop 41.2, opengop
// 40.3, step-ends-at-picture-end 61.6, sample 40.5, drift-over-long-group
// 36.4.
// Standard: mpeg2dec against ffmpeg, lowest per-picture luminance /
// chrominance PSNR: intra 70.5 / 66.4, ipb 69.1 / 65.2, ponly 64.4 / 61.0,
// matrices 68.5 / 67.8, oddsize 66.1 / 63.4, closedgop 68.2 / 64.1, opengop
// 64.5 / 62.2, step-ends-at-picture-end 78.8 / 72.6, sample 67.7 / 64.1,
// drift-over-long-group 56.8 / 53.7 (ours against ffmpeg when set: 71.3 /
// 65.0, 73.6 / 68.2, 70.3 / 66.6, 68.6 / 67.9, 68.5 / 65.9, 70.1 / 64.2,
// 65.7 / 63.6, 77.9 / 72.2, 69.7 / 64.8, 62.7 / 59.8).
const StreamCase stream_cases[] = {
    {"intra.m1v", 8, 58.0, 68.5, 64.4},
    {"ipb.m1v", 30, 40.0, 67.1, 63.2},
    {"ponly.m1v", 20, 38.0, 62.4, 59.0},
    {"matrices.m1v", 15, 41.5, 66.5, 65.8},
    {"oddsize.m1v", 15, 39.5, 64.1, 61.4},
    {"closedgop.m1v", 30, 40.5, 66.2, 62.1},
    {"opengop.m1v", 30, 39.5, 62.5, 60.2},
    // Slices of exactly one decoding step's macroblocks, ending byte-aligned
    // before the next picture: every picture is shown.
    {"step-ends-at-picture-end.m1v", 16, 61.0, 76.8, 70.6},
    // 300 pictures in one group: the approximate arithmetic drifts (below).
    {"drift-over-long-group.m1v", 300, 36.0, 54.8, 51.7},
};

class Streams : public ::testing::TestWithParam<StreamCase> {};

// The standard arithmetic's pictures of `path`: ffmpeg's count, each within
// the bounds.
void expect_standard_match(const std::string& path, int pictures, double min_luma,
                           double min_chroma) {
  Comparison c = compare_with_ffmpeg(path, STANDARD);
  EXPECT_EQ(c.ours, pictures);
  EXPECT_EQ(c.ours, c.theirs);
  EXPECT_GE(c.min_luma, min_luma) << "mean " << c.mean_luma;
  EXPECT_GE(c.min_chroma, min_chroma);
  std::printf("%s: %d pictures, luminance PSNR min %.2f mean %.2f dB, chrominance min %.2f\n",
              std::filesystem::path(path).filename().c_str(), c.ours, c.min_luma, c.mean_luma,
              c.min_chroma);
}

TEST_P(Streams, MatchFfmpegPictureForPicture) {
  const StreamCase& s = GetParam();
  expect_standard_match(fixture(s.file), s.pictures, s.min_luma, s.min_chroma);
}

TEST_P(Streams, ApproximateMatchesFfmpegPictureForPicture) {
  const StreamCase& s = GetParam();
  Comparison c = compare_with_ffmpeg(fixture(s.file), APPROXIMATE);
  EXPECT_EQ(c.ours, s.pictures);
  EXPECT_EQ(c.ours, c.theirs);
  EXPECT_GE(c.min_luma, s.approximate_min_luma) << "mean " << c.mean_luma;
  EXPECT_GE(c.min_all, s.approximate_min_luma - 1.0);
  std::printf("%s -approximate: %d pictures, luminance PSNR min %.2f mean %.2f dB, all planes "
              "min %.2f\n",
              s.file, c.ours, c.min_luma, c.mean_luma, c.min_all);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Streams, ::testing::ValuesIn(stream_cases),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           n = n.substr(0, n.find('.'));
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// One group of 300 pictures: the approximate arithmetic's pictures slide
// away from ffmpeg's picture after picture (measured, average luminance PSNR
// of the first and of the last ten pictures: 51.7 and 37.7 dB). Two
// decoders of the standard drift apart too over so many predictions, by the
// last bits of their inverse transforms (mpeg2dec against ffmpeg: 65.5 and
// 56.8 dB), and the standard arithmetic stays within that (68.3 and 62.9).
TEST(Streams, OnlyTheApproximateArithmeticDriftsOverALongGroup) {
  const std::string f = fixture("drift-over-long-group.m1v");
  auto average = [](const std::vector<double>& v, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += v[i];
    return sum / count;
  };
  Comparison standard = compare_with_ffmpeg(f, STANDARD);
  Comparison approximate = compare_with_ffmpeg(f, APPROXIMATE);
  ASSERT_EQ(standard.luma.size(), 300u);
  ASSERT_EQ(approximate.luma.size(), 300u);
  const double approximate_first = average(approximate.luma, 0, 10);
  const double approximate_last = average(approximate.luma, 290, 10);
  const double standard_first = average(standard.luma, 0, 10);
  const double standard_last = average(standard.luma, 290, 10);
  EXPECT_GT(approximate_first - approximate_last, 10.0);
  EXPECT_LT(approximate_last, 40.0);
  EXPECT_LT(standard_first - standard_last, 7.0);  // mpeg2dec's: 8.7
  EXPECT_GT(standard_last, 58.0);                  // mpeg2dec's: 56.8
  std::printf("first / last ten pictures, luminance PSNR: standard %.2f / %.2f dB, approximate "
              "%.2f / %.2f dB\n",
              standard_first, standard_last, approximate_first, approximate_last);
}

TEST(Streams, ApproximateIntraOnlyIsClosest) {
  Comparison intra = compare_with_ffmpeg(fixture("intra.m1v"), APPROXIMATE);
  for (const char* f : {"ipb.m1v", "ponly.m1v", "matrices.m1v"}) {
    Comparison other = compare_with_ffmpeg(fixture(f), APPROXIMATE);
    EXPECT_GT(intra.min_luma, other.mean_luma) << f;
  }
}

TEST(Streams, TheSampleStream) {
  const std::string f = std::string(SOURCE_DIR) + "/samples/sample.m1v";
  Comparison c = compare_with_ffmpeg(f, STANDARD);
  EXPECT_EQ(c.ours, 120);
  EXPECT_EQ(c.ours, c.theirs);
  EXPECT_GE(c.min_luma, 65.6);  // mpeg2dec against ffmpeg: 67.7 / 64.1
  EXPECT_GE(c.min_chroma, 62.1);
  Comparison a = compare_with_ffmpeg(f, APPROXIMATE);
  EXPECT_EQ(a.ours, 120);
  EXPECT_GE(a.min_luma, 39.5);
  std::printf("sample.m1v: %d pictures, luminance PSNR min %.2f mean %.2f dB (approximate %.2f "
              "%.2f)\n",
              c.ours, c.min_luma, c.mean_luma, a.min_luma, a.mean_luma);
}

TEST(Streams, HighDetailAtQuantiserOne) {
  // Made at test time: noise at quantiser 1 uses long codes, escapes and
  // large DC sizes that the fixtures hardly reach. The standard arithmetic
  // stays as close as mpeg2dec is (mpeg2dec against ffmpeg: intra 65.1 dB,
  // I/P/B 62.0 dB; ours 66.3 and 65.1 when set). In the approximate one
  // intra pictures stay close (the odd-value rounding of the intra
  // dequantisation costs most of the difference); predicted ones drift far
  // at this quantiser because of the non-intra rounding and the two-sample
  // half-pixel rule (measured: intra 47.96 dB, I/P/B min 27.82 dB).
  auto dir = std::filesystem::temp_directory_path() /
             ("decode_frames_hq_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Made {
    const char* name;
    const char* gop;
    int pictures;
    double min_luma, approximate_min_luma;
  } made[] = {{"intra", "-g 1 -bf 0", 4, 63.1, 47.8}, {"ipb", "-g 4 -bf 1", 8, 60.0, 27.5}};
  for (const Made& m : made) {
    std::string f = (dir / (std::string(m.name) + ".m1v")).string();
    Result gen = run(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "'testsrc2=size=176x144:rate=25,noise=alls=60:allf=t+u,format=yuv420p' -frames:v " +
        std::to_string(m.pictures) + " -c:v mpeg1video -f mpeg1video " + m.gop +
        " -qmin 1 -qmax 1 -q:v 1 " + quote(f) + " 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.out;
    Comparison c = compare_with_ffmpeg(f, STANDARD);
    EXPECT_EQ(c.ours, m.pictures) << m.name;
    EXPECT_EQ(c.ours, c.theirs) << m.name;
    EXPECT_GE(c.min_luma, m.min_luma) << m.name;
    Comparison a = compare_with_ffmpeg(f, APPROXIMATE);
    EXPECT_EQ(a.ours, m.pictures) << m.name;
    EXPECT_GE(a.min_luma, m.approximate_min_luma) << m.name;
    std::printf("%s at q1: luminance PSNR min %.2f mean %.2f dB (approximate %.2f %.2f)\n", m.name,
                c.min_luma, c.mean_luma, a.min_luma, a.mean_luma);
  }
  std::filesystem::remove_all(dir);
}

// ISO/IEC 13818-2 video (the standard arithmetic only: -approximate leaves
// MPEG-2 pictures as they are). Bounds 2 dB below mpeg2dec's lowest
// per-picture agreement with ffmpeg, luminance / chrominance, measured on
// the pictures mpeg2dec's pgmpipe output writes (it leaves out the last two
// of some streams): mpeg2 67.1 / 64.8 (ours when set 69.2 / 64.4), ipb
// 69.3 / 66.3 (74.1 / 67.5), 576 73.4 / 69.6 (76.1 / 71.9), options 67.3 /
// 63.1 (69.7 / 65.5), interlaced 72.8 / 69.4 (75.7 / 72.1), mpeg2enc
// dual prime 64.6 / 61.9 (70.2 / 67.6), mpeg2enc DVD 68.6 / 66.9 (74.3 /
// 71.5).
struct Mpeg2Case {
  const char* file;
  int pictures;
  double min_luma, min_chroma;
};
const Mpeg2Case mpeg2_cases[] = {
    // 64x64, intra pictures, and the same in a DVD program stream.
    {"mpeg2.m2v", 3, 65.1, 62.4},
    {"mpeg2-dvd.mpg", 3, 65.1, 62.4},
    // Progressive frame pictures, I/P/B.
    {"mpeg2-ipb.m2v", 15, 67.3, 64.3},
    {"mpeg2-576.m2v", 6, 71.4, 67.6},
    // Table B-15, the non-linear quantiser scale, the alternate scan,
    // 10-bit DC, matrices of our own.
    {"mpeg2-options.m2v", 15, 65.3, 61.0},
    // Interlaced frame pictures: field DCT, field prediction.
    {"mpeg2-interlaced.m2v", 6, 70.8, 67.4},
    // mpeg2enc: dual prime, and its DVD form.
    {"mpeg2enc-dualprime.m2v", 9, 62.6, 59.9},
    {"mpeg2enc-dvd.m2v", 6, 66.6, 64.9},
};

class Mpeg2Streams : public ::testing::TestWithParam<Mpeg2Case> {};

TEST_P(Mpeg2Streams, MatchFfmpegPictureForPicture) {
  const Mpeg2Case& s = GetParam();
  expect_standard_match(fixture(s.file), s.pictures, s.min_luma, s.min_chroma);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mpeg2Streams, ::testing::ValuesIn(mpeg2_cases),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (ch == '-' || ch == '.') ch = '_';
                           return n;
                         });

// Made at test time (too large to commit): 1920x1080 interlaced, 720x480 at
// 29.97 Hz, and noise at quantiser 1 (escapes of 12-bit levels, DC sizes
// up to 11 bits with -dc 11, saturated coefficients). mpeg2dec against
// ffmpeg, luminance / chrominance: 1080 74.1 / 72.4 (ours 78.0 / 75.9), 480
// 73.4 / 70.7 (76.5 / 73.1), q1 intra 65.2 / 64.5 (66.0 / 64.9), q1 I/P/B
// 62.2 / 61.7 (65.1 / 63.7).
TEST(Mpeg2Streams, MadeAtTestTime) {
  auto dir = std::filesystem::temp_directory_path() /
             ("decode_frames_mpeg2_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string interlaced = "tinterlace=mode=interleave_top";
  const std::string noise = "'testsrc2=size=176x144:rate=25,noise=alls=60:allf=t+u,format=yuv420p'";
  struct Made {
    const char* name;
    std::string source, options;
    int pictures;
    double min_luma, min_chroma;
  } made[] = {
      {"1080i", "'testsrc2=size=1920x1080:rate=50,format=yuv420p," + interlaced + "'",
       "-g 4 -bf 1 -q:v 10 -flags +ilme+ildct -top 1", 4, 72.1, 70.4},
      {"480", "'testsrc2=size=720x480:rate=30000/1001,format=yuv420p'", "-g 6 -bf 2 -q:v 8", 6,
       71.4, 68.7},
      {"q1-intra", noise, "-g 1 -bf 0 -qmin 1 -qmax 1 -q:v 1 -dc 11 -intra_vlc 1", 4, 63.2, 62.5},
      {"q1-ipb", noise, "-g 4 -bf 1 -qmin 1 -qmax 1 -q:v 1", 8, 60.2, 59.7},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    std::string f = (dir / (std::string(m.name) + ".m2v")).string();
    Result gen = run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i " + m.source +
                     " -frames:v " + std::to_string(m.pictures) +
                     " -c:v mpeg2video -f mpeg2video " + m.options + " " + quote(f) + " 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.out;
    expect_standard_match(f, m.pictures, m.min_luma, m.min_chroma);
  }
  std::filesystem::remove_all(dir);
}

TEST(DecodeFrames, StandardInputGivesTheSameOutput) {
  std::string f = quote(fixture("ipb.m1v"));
  Result from_file = run(quote(decode_frames) + " -o - " + f + " 2>/dev/null");
  Result from_stdin = run(quote(decode_frames) + " -o - - < " + f + " 2>/dev/null");
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_FALSE(from_file.out.empty());
  EXPECT_EQ(from_file.out, from_stdin.out);
}

TEST(DecodeFrames, SummaryLineAndCounts) {
  std::string f = quote(fixture("oddsize.m1v"));
  Result r = run(quote(decode_frames) + " " + f + " 2>&1");
  EXPECT_EQ(r.status, 0);
  // With workers, the lines of the slices side by side may follow.
  std::regex line(
      "pictures: 15  size: 178x122  seconds: [0-9.]+  pictures/s: [0-9.]+\n"
      "(pictures of slices side by side: [0-9]+  decoded again in order: [0-9]+  in order by cost: [0-9]+  dithered as decoded: [0-9]+  in batches: [0-9]+  dropped from batches: [0-9]+\n"
      "picture time \\(us\\) in order / split: [-0-9]+ / [-0-9]+\n)?");
  EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
  Result limited = run(quote(decode_frames) + " -n 4 -o - " + f + " 2>/dev/null");
  EXPECT_EQ(parse_y4m(limited.out).frames.size(), 4u);
  Result twice = run(quote(decode_frames) + " -repeat 3 " + f + " 2>&1");
  EXPECT_NE(twice.out.find("pictures: 45 "), std::string::npos) << twice.out;
  // The frame rate comes from the picture-rate code (25 Hz fixtures).
  Result y = run(quote(decode_frames) + " -n 1 -o - " + f + " 2>/dev/null");
  EXPECT_EQ(parse_y4m(y.out).header, "YUV4MPEG2 W178 H122 F25:1 Ip A0:0 C420jpeg");
}

TEST(DecodeFrames, RefusesWhatIsNotMpegVideo) {
  Result r = run(quote(decode_frames) + " " + quote(std::string(SOURCE_DIR) + "/README.md") +
              " 2>&1");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("This is not a valid MPEG stream."), std::string::npos) << r.out;
  Result missing = run(quote(decode_frames) + " /nonexistent/x.m1v 2>&1");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("cannot open"), std::string::npos) << missing.out;
  Result usage = run(quote(decode_frames) + " -bogus x 2>&1");
  EXPECT_NE(usage.status, 0);
}

TEST(DecodeFrames, DitheredPicturesAsPpm) {
  auto dir = std::filesystem::temp_directory_path() /
             ("decode_frames_ppm_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string f = quote(fixture("opengop.m1v"));
  for (const char* word : {"ordered2", "2x2", "mono", "color"}) {
    Result r = run(quote(decode_frames) + " -dither " + word + " -n 3 -ppm " + quote(dir.string()) +
                " " + f + " 2>&1");
    EXPECT_EQ(r.status, 0) << word << ": " << r.out;
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"000001.ppm", "000002.ppm", "000003.ppm"}))
        << word;
    std::FILE* p = std::fopen((dir / "000001.ppm").c_str(), "rb");
    ASSERT_NE(p, nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(std::fscanf(p, "P6 %d %d 255", &w, &h), 2);
    std::fclose(p);
    int scale = std::string(word) == "2x2" ? 2 : 1;
    EXPECT_EQ(w, 176 * scale) << word;
    EXPECT_EQ(h, 144 * scale) << word;
    for (auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
