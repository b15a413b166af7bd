#include "toolkit/visuals.h"

#include <X11/Xutil.h>

#include "toolkit/ui_context.h"

Visual* find_truecolor_visual(Display* display, int* depth) {
  XVisualInfo templ{};
  templ.c_class = TrueColor;
  int n = 0;
  XVisualInfo* list = XGetVisualInfo(display, VisualClassMask, &templ, &n);
  if (!list || n == 0) {
    if (list) XFree(list);
    return nullptr;
  }
  int deepest = 0;
  for (int i = 0; i < n; ++i)
    if (list[i].depth > deepest) deepest = list[i].depth;
  XFree(list);
  XVisualInfo info;
  if (deepest < 24 || !XMatchVisualInfo(display, DefaultScreen(display), deepest, TrueColor, &info))
    return nullptr;
  *depth = deepest;
  return info.visual;
}

int display_class() {
  int depth = 0;
  if (find_truecolor_visual(ui.display, &depth)) return 3;
  XVisualInfo info;
  if (XMatchVisualInfo(ui.display, ui.screen, 8, PseudoColor, &info)) return 0;
  if (XMatchVisualInfo(ui.display, ui.screen, 8, GrayScale, &info)) return 1;
  return 2;
}
