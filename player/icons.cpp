// The control icons are drawn at compile time from a few shapes (bars, discs
// and triangles whose rows 2..13 grow from the base column toward the tip),
// which keeps their geometry readable instead of 432 hex bytes.
#include "player/icons.h"

#include <array>

namespace {

using Icon = std::array<unsigned char, ICON_BYTES>;

constexpr void set(Icon& icon, int x, int y) {
  if (x >= 0 && x < ICON_WIDTH && y >= 0 && y < ICON_HEIGHT)
    icon[y * ICON_BYTES_PER_ROW + x / 8] |= static_cast<unsigned char>(1u << (x % 8));
}

constexpr void bar(Icon& icon, int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) set(icon, x, y);
}

// A triangle over rows 2..13: the row at distance e from the top or bottom
// edge covers the base column and e columns toward the tip (dir +1: tip to the
// right, -1: tip to the left), so the middle rows reach the tip.
constexpr void triangle(Icon& icon, int base, int dir) {
  for (int y = 2; y <= 13; ++y) {
    int e = (y - 2 < 13 - y) ? y - 2 : 13 - y;
    for (int k = 0; k <= e; ++k) set(icon, base + dir * k, y);
  }
}

// A rounded 5x5 dot: corners left out.
constexpr void dot(Icon& icon, int x0, int y0, int rows) {
  for (int y = y0; y < y0 + rows; ++y) {
    bool edge = (y == y0 || y == y0 + rows - 1);
    bar(icon, edge ? x0 + 1 : x0, edge ? x0 + 3 : x0 + 4, y, y);
  }
}

constexpr Icon quit_icon() {  // filled disc, columns 5-14, rows 3-12
  Icon icon{};
  for (int y = 3; y <= 12; ++y)
    for (int x = 5; x <= 14; ++x) {
      int dx2 = 2 * x - 19, dy2 = 2 * y - 15;  // twice the offset from (9.5, 7.5)
      if (dx2 * dx2 + dy2 * dy2 <= 100 + 4) set(icon, x, y);
    }
  return icon;
}

constexpr Icon about_icon() {  // exclamation mark
  Icon icon{};
  bar(icon, 8, 12, 1, 6);
  bar(icon, 9, 11, 7, 7);
  set(icon, 10, 8);
  dot(icon, 8, 10, 5);
  return icon;
}

constexpr Icon rewind_icon() {
  Icon icon{};
  bar(icon, 5, 7, 2, 13);
  triangle(icon, 15, -1);  // tip at column 10
  return icon;
}

constexpr Icon fast_reverse_icon() {
  Icon icon{};
  triangle(icon, 8, -1);   // tip at 3
  triangle(icon, 15, -1);  // tip at 10
  return icon;
}

constexpr Icon pause_icon() {
  Icon icon{};
  bar(icon, 6, 8, 2, 13);
  bar(icon, 12, 14, 2, 13);
  return icon;
}

constexpr Icon play_icon() {
  Icon icon{};
  triangle(icon, 8, +1);  // tip at 13
  return icon;
}

constexpr Icon step_icon() {
  Icon icon{};
  bar(icon, 6, 8, 2, 13);
  triangle(icon, 11, +1);  // tip at 16
  return icon;
}

constexpr Icon fast_forward_icon() {
  Icon icon{};
  triangle(icon, 4, +1);   // tip at 9
  triangle(icon, 11, +1);  // tip at 16
  return icon;
}

constexpr Icon info_icon() {  // letter i
  Icon icon{};
  dot(icon, 8, 1, 5);
  bar(icon, 8, 11, 7, 7);   // a small serif at the top of the stem
  bar(icon, 9, 11, 8, 12);
  bar(icon, 7, 13, 13, 14); // the foot
  return icon;
}

constexpr std::array<Icon, CONTROL_BUTTON_COUNT> icons = {
    quit_icon(),  about_icon(), rewind_icon(),      fast_reverse_icon(), pause_icon(),
    play_icon(),  step_icon(),  fast_forward_icon(), info_icon()};

}  // namespace

const unsigned char* control_icon(int index) { return icons[index].data(); }
