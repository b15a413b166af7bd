// dither_bench [-approximate] [-threads N] [STREAM [SECONDS [WORD...]]]: throughput of every
// dither mode (or of the modes named; "palette" names the TrueColor
// conversion pass) in megapixels per second on real pictures, and the memory
// that repeated initialisation leaves behind.
// -approximate: full colour by the full-range fixed-point arithmetic.
// -threads N: the worker count of the striped and side-by-side dithers
// (default 1; every picture is split, whatever its size).
//
// The pictures are the first 5 of STREAM (default samples/sample.m1v), as
// many as the decoder keeps, each with its own display buffer as there;
// ffmpeg decodes them into planes padded to whole macroblocks (its yuv420p
// layout then equals ours). Each mode dithers them round and round for
// SECONDS (default 0.5) on the headless display. "scale" names the
// bilinear scaling of the full-colour pictures to 2x and to the largest of
// their shape in 1920x1080 and 3840x2160.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/dither.h"
#include "display/full_colour.h"
#include "display/palette_pixels.h"
#include "display/scale.h"
#include "workers/worker_pool.h"

namespace {

struct Planes {
  std::vector<unsigned char> luma, cb, cr;
};

bool stream_size(const std::string& path, int& width, int& height) {
  const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                          "-of csv=p=0 '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return false;
  const bool ok = std::fscanf(f, "%d,%d", &width, &height) == 2;
  pclose(f);
  return ok;
}

std::vector<Planes> decode(const std::string& path, int cols, int rows, int count) {
  const std::string cmd = "ffmpeg -v error -i '" + path + "' -frames:v " + std::to_string(count) +
                          " -vf pad=" + std::to_string(cols) + ":" + std::to_string(rows) +
                          " -f rawvideo -pix_fmt yuv420p -";
  std::vector<Planes> pictures;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return pictures;
  const std::size_t n = static_cast<std::size_t>(cols) * rows;
  for (;;) {
    Planes p{std::vector<unsigned char>(n), std::vector<unsigned char>(n / 4),
             std::vector<unsigned char>(n / 4)};
    if (std::fread(p.luma.data(), 1, n, f) != n || std::fread(p.cb.data(), 1, n / 4, f) != n / 4 ||
        std::fread(p.cr.data(), 1, n / 4, f) != n / 4)
      break;
    pictures.push_back(std::move(p));
  }
  pclose(f);
  return pictures;
}

long resident_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  if (argc > 1 && std::strcmp(argv[1], "-approximate") == 0) {
    full_colour_approximate = true;
    --argc;
    ++argv;
  }
  if (argc > 2 && std::strcmp(argv[1], "-threads") == 0) {
    threads = std::atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  set_worker_count(threads);
  split_min_pixels = 0;  // the stripes at every size
  const std::string path = argc > 1 ? argv[1] : std::string(SOURCE_DIR) + "/samples/sample.m1v";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.5;
  std::vector<std::string> only(argv + std::min(argc, 3), argv + argc);
  int width = 0, height = 0;
  if (!stream_size(path, width, height)) {
    std::fprintf(stderr, "dither_bench: %s: not a readable stream\n", path.c_str());
    return 1;
  }
  width = (width + 15) / 16 * 16;  // whole macroblocks, as the decoder's planes
  height = (height + 15) / 16 * 16;
  const std::vector<Planes> pictures = decode(path, width, height, 5);
  if (pictures.empty()) {
    std::fprintf(stderr, "dither_bench: ffmpeg decoded no pictures of %s\n", path.c_str());
    return 1;
  }
  std::printf("%s: %dx%d, %zu pictures, %.2f s per mode, %d threads\n", path.c_str(), width,
              height, pictures.size(), seconds, worker_count());
  std::printf("%-24s %10s %12s\n", "mode", "MPixel/s", "ms/picture");
  std::vector<std::vector<unsigned char>> displays(
      pictures.size(), std::vector<unsigned char>(4 * static_cast<std::size_t>(width) * height));
  // Runs `work` on picture k = 0, 1, ... round and round for SECONDS and
  // prints its row of the table.
  auto time_row = [&](const char* name, const auto& work) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long done = 0;
    double elapsed = 0;
    do {
      work(done % pictures.size());
      ++done;
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    const double mpix = static_cast<double>(done) * width * height / elapsed / 1e6;
    std::printf("%-24s %10.1f %12.3f\n", name, mpix, 1e3 * elapsed / done);
  };
  // Every picture into its display buffer under `mode` (the input of the
  // passes after the dithers).
  auto dither_all = [&](int mode) {
    dither_mode = mode;
    use_headless_display();
    init_dither();
    for (std::size_t k = 0; k < pictures.size(); ++k)
      dither_picture(pictures[k].luma.data(), pictures[k].cb.data(), pictures[k].cr.data(),
                     displays[k].data(), height, width);
  };
  for (const DitherWord& w : dither_words) {
    if (!only.empty() && std::find(only.begin(), only.end(), w.word) == only.end()) continue;
    dither_mode = w.mode;
    use_headless_display();
    init_dither();
    allocate_mbordered_flags(0, 0);  // mbordered: every macroblock dithered
    time_row(w.word, [&](std::size_t k) {
      const Planes& p = pictures[k];
      dither_picture(p.luma.data(), p.cb.data(), p.cr.data(), displays[k].data(), height, width);
    });
  }
  // The TrueColor screens' conversion pass of the palette modes: the
  // ordered2 index bytes of each picture turned into 32-bit and 16-bit
  // pixels through the 256-entry table.
  if (only.empty() || std::find(only.begin(), only.end(), "palette") != only.end()) {
    dither_all(DM_ORDERED2);
    std::vector<unsigned char> target(4 * static_cast<std::size_t>(width) * height);
    struct Pass {
      const char* name;
      int bytes;
      unsigned long masks[3];
    } passes[] = {{"pixels32", 4, {0xff0000, 0xff00, 0xff}},
                  {"pixels16", 2, {0xf800, 0x7e0, 0x1f}}};
    for (const Pass& pass : passes) {
      PalettePixels table;
      build_palette_pixels(&table, display_state.colour_palette, display_state.colour_count,
                           pass.masks[0], pass.masks[1], pass.masks[2], 0, pass.bytes, false);
      time_row(pass.name, [&](std::size_t k) {
        convert_palette_rows(table, displays[k].data(), width, target.data(),
                             static_cast<std::size_t>(width) * pass.bytes, width, 0, height);
      });
    }
  }
  // The scaling of full-colour pictures to a shown size: at 1x (the put of
  // the display buffer itself: nothing to do), twice the stream's size, the
  // largest size of its shape in 1920x1080 and in 3840x2160. ms per picture
  // of the shown size (MPixel/s counts the stream's pixels).
  if (only.empty() || std::find(only.begin(), only.end(), "scale") != only.end()) {
    dither_all(DM_FULL_COLOUR);
    struct Size {
      const char* name;
      ShownSize size;
    } sizes[] = {{"scale-2x", {2 * width, 2 * height}},
                 {"fit-1080p", fit_size({width, height}, 1920, 1080)},
                 {"fit-2160p", fit_size({width, height}, 3840, 2160)}};
    for (const Size& z : sizes) {
      std::vector<std::uint32_t> target(static_cast<std::size_t>(z.size.width) * z.size.height);
      char name[48];
      std::snprintf(name, sizeof name, "%s %dx%d", z.name, z.size.width, z.size.height);
      time_row(name, [&](std::size_t k) {
        scale_words_bilinear(reinterpret_cast<const std::uint32_t*>(displays[k].data()),
                             static_cast<std::size_t>(width), width, height, target.data(),
                             static_cast<std::size_t>(z.size.width), z.size.width, z.size.height);
      });
    }
  }
  // Repeated changes of mode: the resident set after 20 rounds of all
  // thirteen initialisations, against the first round.
  long first = 0;
  for (int round = 0; round < 21; ++round) {
    for (const DitherWord& w : dither_words) {
      dither_mode = w.mode;
      init_dither();
      const Planes& p = pictures[0];
      dither_picture(p.luma.data(), p.cb.data(), p.cr.data(), displays[0].data(), height, width);
    }
    if (round == 0) first = resident_kb();
  }
  std::printf("resident set after 1 round of all initialisations: %ld kB, after 21: %ld kB\n",
              first, resident_kb());
  return 0;
}
