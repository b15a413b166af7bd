// Long runs: a small stream looped a thousand times through the player's
// loop path, in this process and as decode_frames -loop 1000, and a thousand
// dither initialisations across all thirteen modes. The heap in use after the
// thousandth round equals the heap after the first rounds (no growth); leaks
// at exit are LeakSanitizer's to report in the sanitizer run of the suite,
// for decode_frames as for this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/robustness/robust_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_measurable = false;  // the sanitizer's allocator keeps its own books
#else
constexpr bool heap_measurable = true;
#endif

std::size_t heap_in_use() { return mallinfo2().uordblks; }

const std::string tiny_ipb = std::string(SOURCE_DIR) + "/fuzz/seeds/tiny-ipb.m1v";

Bytes tiny_stream() {
  std::ifstream in(tiny_ipb, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(LongRun, ThousandLoopsOfASmallStream) {
  const Bytes bytes = tiny_stream();
  ASSERT_GT(bytes.size(), 100u);
  dither_mode = DM_ORDERED2;
  FuzzStream fs(bytes.data(), bytes.size(), STREAM_BUFFER_BYTES);
  ASSERT_TRUE(fs.start());
  init_dither();
  robust_detail::completed_pictures = 0;
  picture_sink.dither = robust_detail::count_picture;
  picture_sink.show = nullptr;
  const std::vector<ScriptCommand> play = {{MODE_PLAYING, 0}};

  // Each pass: the first picture, then to the end and round again `loops` times.
  ASSERT_EQ(run_index_script(fs.stream, play, 9), 0);
  const long per_ten = robust_detail::completed_pictures;
  const std::size_t heap_after_ten = heap_in_use();
  ASSERT_EQ(run_index_script(fs.stream, play, 990), 0);
  const std::size_t heap_after_thousand = heap_in_use();
  picture_sink.dither = nullptr;

  // Every loop decodes the same pictures.
  EXPECT_GT(per_ten, 10);
  EXPECT_EQ(robust_detail::completed_pictures, per_ten * 100);
  if (heap_measurable) {
    EXPECT_EQ(heap_after_thousand, heap_after_ten);
  }
}

// decode_frames as a process: its exit status (under the sanitizers a leak
// at exit makes it non-zero), its summary line and its peak resident size.
struct ProcessRun {
  int status = -1;
  long pictures = -1;
  long max_rss_kb = -1;
  std::string errors;
};
ProcessRun run_decode_frames(const std::vector<std::string>& arguments) {
  const std::string err = testing::TempDir() + "/long-run-" + std::to_string(getpid()) + ".err";
  std::vector<std::string> words = {std::string(BIN_DIR) + "/decode_frames"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ProcessRun r;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &raw, 0, &usage) != pid) return r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.max_rss_kb = usage.ru_maxrss;
  std::FILE* f = std::fopen(err.c_str(), "rb");
  for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) r.errors += static_cast<char>(c);
  if (f != nullptr) std::fclose(f);
  std::remove(err.c_str());
  std::sscanf(r.errors.c_str(), "pictures: %ld", &r.pictures);
  return r;
}

TEST(LongRun, DecodeFramesLoopsAThousandTimes) {
  // One thread: idle workers' stacks add a scheduling-dependent 100-300 KB
  // to the resident size, which would drown what a round could keep.
  const ProcessRun once = run_decode_frames({"-threads", "1", "-dither", "ordered2", tiny_ipb});
  const ProcessRun ten =
      run_decode_frames({"-threads", "1", "-dither", "ordered2", "-loop", "10", tiny_ipb});
  const ProcessRun thousand =
      run_decode_frames({"-threads", "1", "-dither", "ordered2", "-loop", "1000", tiny_ipb});
  for (const ProcessRun* r : {&once, &ten, &thousand}) {
    ASSERT_EQ(r->status, 0) << r->errors;
  }
  ASSERT_GT(once.pictures, 1);
  EXPECT_EQ(ten.pictures, 11 * once.pictures);
  EXPECT_EQ(thousand.pictures, 1001 * once.pictures);
  // Resident size is page-grained and the run's own allocations are the same
  // each time round: 990 more rounds fit in the same pages unless every round
  // keeps something (128 KB is about 130 bytes a round).
  if (heap_measurable) {
    EXPECT_LE(thousand.max_rss_kb, ten.max_rss_kb + 128);
  }
}

TEST(LongRun, ThousandDitherInitialisations) {
  constexpr int rows = 32, cols = 48;
  std::vector<unsigned char> luma(rows * cols), cb(rows * cols / 4), cr(rows * cols / 4);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<unsigned char>(i * 3);
    cr[i] = static_cast<unsigned char>(255 - i * 5);
  }
  std::vector<unsigned char> display(4 * rows * cols);
  std::size_t heap_after_first_cycle = 0;
  constexpr int cycles = 77;  // 77 x 13 = 1001 initialisations
  for (int k = 0; k < cycles; ++k) {
    for (const DitherWord& w : dither_words) {
      dither_mode = w.mode;
      init_dither();
      dither_picture(luma.data(), cb.data(), cr.data(), display.data(), rows, cols);
    }
    if (k == 0) heap_after_first_cycle = heap_in_use();
  }
  if (heap_measurable) {
    EXPECT_EQ(heap_in_use(), heap_after_first_cycle);
  }
  dither_mode = DM_NONE;
  init_dither();
  allocate_mbordered_flags(0, 0);
}

}  // namespace
