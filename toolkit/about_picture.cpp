#include "toolkit/about_picture.h"

#include <cstdlib>

namespace {

constexpr int W = ABOUT_PICTURE_WIDTH, H = ABOUT_PICTURE_HEIGHT;

// Perforated bands along the top and bottom, a frame between them, and in
// the frame a play triangle.
constexpr int BAND = 22;          // height of each perforated band
constexpr int HOLE_W = 8, HOLE_H = 10, HOLE_PITCH = 16;
constexpr int FRAME_INSET = 6;    // frame outline inside the strip
constexpr int TRI_LEFT = 74, TRI_RIGHT = 134, TRI_HALF = 33;

bool in_film(int x, int y) {
  const bool top = y < BAND, bottom = y >= H - BAND;
  if (top || bottom) {
    const int band_y = top ? y : y - (H - BAND);
    const int hx = (x + HOLE_PITCH / 2) % HOLE_PITCH;  // holes centred in each pitch
    const bool hole = hx >= (HOLE_PITCH - HOLE_W) / 2 && hx < (HOLE_PITCH + HOLE_W) / 2 &&
                      band_y >= (BAND - HOLE_H) / 2 && band_y < (BAND + HOLE_H) / 2;
    return !hole;
  }
  // The frame: a two-pixel outline.
  const int fx0 = FRAME_INSET, fx1 = W - 1 - FRAME_INSET;
  const int fy0 = BAND + FRAME_INSET, fy1 = H - 1 - BAND - FRAME_INSET;
  const bool inside = x >= fx0 && x <= fx1 && y >= fy0 && y <= fy1;
  const bool outline = inside && (x < fx0 + 2 || x > fx1 - 2 || y < fy0 + 2 || y > fy1 - 2);
  if (outline) return true;
  // The play sign: a triangle pointing right, centred on the frame.
  const int cy = H / 2;
  if (x >= TRI_LEFT && x <= TRI_RIGHT) {
    const int half = TRI_HALF * (TRI_RIGHT - x) / (TRI_RIGHT - TRI_LEFT);
    return std::abs(y - cy) <= half;
  }
  return false;
}

unsigned char bits[ABOUT_PICTURE_ROW_BYTES * H];
bool built = false;

}  // namespace

const unsigned char* about_picture_bits() {
  if (!built) {
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (in_film(x, y)) bits[y * ABOUT_PICTURE_ROW_BYTES + x / 8] |= 1u << (x % 8);
    built = true;
  }
  return bits;
}

bool about_picture_pixel(int x, int y) {
  return (about_picture_bits()[y * ABOUT_PICTURE_ROW_BYTES + x / 8] >> (x % 8)) & 1;
}
