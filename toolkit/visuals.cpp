#include "toolkit/visuals.h"

#include <X11/Xutil.h>

#include "toolkit/ui_context.h"

namespace {

constexpr int FULL_COLOUR_DEPTH = 24;
constexpr int PIXEL_TABLE_DEPTH = 15;

}  // namespace

Visual* find_truecolor_visual_of_depth(Display* display, int least_depth, int* depth) {
  XVisualInfo templ{};
  templ.c_class = TrueColor;
  templ.screen = DefaultScreen(display);
  int n = 0;
  XVisualInfo* list = XGetVisualInfo(display, VisualClassMask | VisualScreenMask, &templ, &n);
  Visual* found = nullptr;
  int deepest = 0;
  // With depths 24, 32 and 32 the first of depth 32 is kept, since an equal depth does not replace
  // it.
  for (int i = 0; i < n; ++i)
    if (list[i].depth > deepest) {
      deepest = list[i].depth;
      found = list[i].visual;
    }
  if (list) XFree(list);
  if (!found || deepest < least_depth) return nullptr;
  *depth = deepest;
  return found;
}

Visual* find_truecolor_visual(Display* display, int* depth) {
  return find_truecolor_visual_of_depth(display, FULL_COLOUR_DEPTH, depth);
}

bool has_8bit_visual() {
  XVisualInfo info;
  return XMatchVisualInfo(ui.display, ui.screen, 8, PseudoColor, &info) ||
         XMatchVisualInfo(ui.display, ui.screen, 8, GrayScale, &info);
}

bool palette_modes_on_truecolor() {
  int depth = 0;
  return !has_8bit_visual() &&
         find_truecolor_visual_of_depth(ui.display, PIXEL_TABLE_DEPTH, &depth) != nullptr;
}

bool screen_shows_palette_modes() { return has_8bit_visual() || palette_modes_on_truecolor(); }

bool screen_shows_full_colour() {
  int depth = 0;
  return find_truecolor_visual(ui.display, &depth) != nullptr || palette_modes_on_truecolor();
}

bool screen_is_truecolor(Display* display) {
  const int screen = DefaultScreen(display);
  const Visual* v = DefaultVisual(display, screen);
  return v->c_class == TrueColor && DefaultDepth(display, screen) >= PIXEL_TABLE_DEPTH;
}
