// Pictures for the dither tests: synthetic planes, and real pictures decoded
// from the stream fixtures by ffmpeg at test time (yuv420p has the plane
// layout of our picture buffers when the size is a multiple of 16).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "display/dither.h"

struct TestPicture {
  int rows = 0, cols = 0;
  std::vector<unsigned char> luma, cb, cr;

  static TestPicture uniform(int rows, int cols, int y, int u, int v) {
    TestPicture p;
    p.rows = rows;
    p.cols = cols;
    p.luma.assign(static_cast<std::size_t>(rows) * cols, static_cast<unsigned char>(y));
    p.cb.assign(static_cast<std::size_t>(rows / 2) * (cols / 2), static_cast<unsigned char>(u));
    p.cr.assign(p.cb.size(), static_cast<unsigned char>(v));
    return p;
  }
  unsigned char& lum(int x, int y) { return luma[static_cast<std::size_t>(y) * cols + x]; }
  unsigned char& cb_at(int cx, int cy) { return cb[static_cast<std::size_t>(cy) * (cols / 2) + cx]; }
};

// The first `count` pictures (display order) of a fixture, decoded by ffmpeg.
inline std::vector<TestPicture> decode_fixture(const std::string& name, int cols,
                                               int rows, int count) {
  const std::string cmd = "ffmpeg -v error -i '" + std::string(TEST_DATA_DIR) + "/" + name +
                          "' -frames:v " + std::to_string(count) +
                          " -f rawvideo -pix_fmt yuv420p -";
  std::vector<TestPicture> pictures;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return pictures;
  for (int i = 0; i < count; ++i) {
    TestPicture p = TestPicture::uniform(rows, cols, 0, 0, 0);
    if (std::fread(p.luma.data(), 1, p.luma.size(), f) != p.luma.size() ||
        std::fread(p.cb.data(), 1, p.cb.size(), f) != p.cb.size() ||
        std::fread(p.cr.data(), 1, p.cr.size(), f) != p.cr.size())
      break;
    pictures.push_back(std::move(p));
  }
  pclose(f);
  return pictures;
}

// Initialise `mode` on the headless display (identity pixel_table).
inline void init_headless(int mode) {
  use_headless_display();
  dither_mode = mode;
  init_dither();
}

// Dither a picture under the mode in force into a fresh display buffer
// (filled with `fill` first, so untouched bytes show).
inline std::vector<unsigned char> dither(const TestPicture& p, unsigned char fill = 0xFF) {
  std::vector<unsigned char> out(display_bytes_per_pixel(dither_mode) * p.luma.size(), fill);
  dither_picture(p.luma.data(), p.cb.data(), p.cr.data(), out.data(), p.rows, p.cols);
  return out;
}
