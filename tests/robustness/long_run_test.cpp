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

#include <algorithm>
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
  decoder_setup.sink.dither = robust_detail::count_picture;
  decoder_setup.sink.show = nullptr;
  const std::vector<ScriptCommand> play = {{SCRIPT_PLAY, 0}};

  // Each pass: the first picture, then to the end and round again `loops` times.
  ASSERT_EQ(run_index_script(fs.stream, play, 9), 0);
  const long per_ten = robust_detail::completed_pictures;
  const std::size_t heap_after_ten = heap_in_use();
  ASSERT_EQ(run_index_script(fs.stream, play, 990), 0);
  const std::size_t heap_after_thousand = heap_in_use();
  decoder_setup.sink.dither = nullptr;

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
  auto run = [](const char* loops) {
    return run_decode_frames({"-threads", "1", "-dither", "ordered2", "-loop", loops, tiny_ipb});
  };
  const ProcessRun once = run_decode_frames({"-threads", "1", "-dither", "ordered2", tiny_ipb});
  const ProcessRun ten = run("10");
  const ProcessRun thousand = run("1000");
  for (const ProcessRun* r : {&once, &ten, &thousand}) {
    ASSERT_EQ(r->status, 0) << r->errors;
  }
  ASSERT_GT(once.pictures, 1);
  EXPECT_EQ(ten.pictures, 11 * once.pictures);
  EXPECT_EQ(thousand.pictures, 1001 * once.pictures);
  // The resident size of one run varies by some tens of KB from run to run
  // (where the loader and the allocator happen to place things), more under
  // load; the least of three runs does not. 4990 more rounds fit in the same
  // pages unless every round keeps something: 256 KB is about 52 bytes a
  // round.
  if (heap_measurable) {
    long few = ten.max_rss_kb, many = 0;
    for (int i = 0; i < 3; ++i) {
      const ProcessRun r10 = run("10"), r5000 = run("5000");
      ASSERT_EQ(r5000.status, 0) << r5000.errors;
      few = std::min(few, r10.max_rss_kb);
      many = i == 0 ? r5000.max_rss_kb : std::min(many, r5000.max_rss_kb);
    }
    EXPECT_LE(many, few + 256);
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
