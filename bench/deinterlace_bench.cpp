// deinterlace_bench [SECONDS]: what the deinterlacer (display/deinterlace.h)
// costs per frame on one thread: blend and bob (one field) of the three
// planes of a 720x576 and a 1920x1088 frame, the median of batches over
// SECONDS (default 1) per case. VISTREL_SCALAR=1 measures the scalar code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/vector_code.h"
#include "display/deinterlace.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  struct Size {
    int cols, rows;
  } sizes[] = {{720, 576}, {1920, 1088}};
  std::printf("%s code, one thread\n", vector_code ? "vector" : "scalar");
  for (const Size& z : sizes) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(z.cols) * z.rows * 3 / 2);
    unsigned x = 1;
    for (unsigned char& v : frame) v = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    const unsigned char* luma = frame.data();
    const unsigned char* cb = luma + static_cast<std::size_t>(z.cols) * z.rows;
    const unsigned char* cr = cb + static_cast<std::size_t>(z.cols) * z.rows / 4;
    for (int mode : {DEINTERLACE_BLEND, DEINTERLACE_BOB}) {
      deinterlace_mode = mode;
      std::vector<double> batches;
      constexpr int FRAMES = 20;
      unsigned sum = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      do {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < FRAMES; ++k)
          sum += deinterlace_frame(luma, cb, cr, z.rows, z.cols, k & 1).luma[k];
        const auto t1 = std::chrono::steady_clock::now();
        batches.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() / FRAMES);
      } while (std::chrono::steady_clock::now() < end);
      std::sort(batches.begin(), batches.end());
      std::printf("%4dx%-4d %-5s %.3f ms per frame (%zu batches of %d; %u)\n", z.cols, z.rows,
                  deinterlace_mode_word(mode), batches[batches.size() / 2], batches.size(), FRAMES,
                  sum & 1);
    }
  }
  return 0;
}
