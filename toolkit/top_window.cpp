#include "toolkit/top_window.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/desktop.h"

#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

namespace {

constexpr int CASCADE_OFFSET = 24;
constexpr int CASCADE_STEPS = 16;
constexpr int CASCADE_NEAR = 8;  // a window this close counts as at the place

bool has_class(Window w, const char* res_name) {
  XClassHint hint{};
  if (!XGetClassHint(ui.display, w, &hint)) return false;
  const bool same = hint.res_name && std::strcmp(hint.res_name, res_name) == 0;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return same;
}

// Whether a viewable top-level window of class `res_name` (itself a child
// of the root, or the client inside a window manager's frame) has its
// top-left corner near (x, y) of the root.
bool window_of_class_at(const char* res_name, int x, int y) {
  Display* d = ui.display;
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, ui.root, &root_return, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    Window client = has_class(children[i], res_name) ? children[i] : 0;
    if (!client) {  // one level down: the client in its frame
      Window r, p, *inner = nullptr;
      unsigned n = 0;
      if (XQueryTree(d, children[i], &r, &p, &inner, &n))
        for (unsigned k = 0; k < n && !client; ++k)
          if (has_class(inner[k], res_name)) client = inner[k];
      if (inner) XFree(inner);
    }
    if (!client) continue;
    int cx = 0, cy = 0;
    Window child;
    XTranslateCoordinates(d, client, ui.root, 0, 0, &cx, &cy, &child);
    // The client's corner inside its border.
    XWindowAttributes ca;
    if (XGetWindowAttributes(d, client, &ca)) cx -= ca.border_width, cy -= ca.border_width;
    // A window manager may put the frame (a.x, a.y) where the client asked.
    auto near = [&](int px, int py) {
      return std::abs(px - x) <= CASCADE_NEAR && std::abs(py - y) <= CASCADE_NEAR;
    };
    found = near(cx, cy) || near(a.x, a.y);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

Window create_top_window(const char* name, const char* geometry, int width, int height,
                         unsigned long border_pixel, unsigned long background_pixel,
                         const TopWindowHints& hints) {
  Display* d = ui.display;
  int x = 1, y = 1;
  unsigned int ignored_width = 0, ignored_height = 0;
  int mask = geometry ? XParseGeometry(geometry, &x, &y, &ignored_width, &ignored_height) : 0;

  XSizeHints size_hints{};
  size_hints.flags = ((mask & (XValue | YValue)) ? USPosition : PPosition) | USSize | PMinSize |
                     PMaxSize;
  size_hints.width = width;
  size_hints.height = height;
  if (hints.resizable) {
    size_hints.flags &= ~PMaxSize;
    size_hints.min_width = hints.min_width;
    size_hints.min_height = hints.min_height;
  } else if (hints.min_width == 0 && hints.min_height == 0 && hints.max_width == 0 &&
             hints.max_height == 0) {
    size_hints.min_width = size_hints.max_width = width;
    size_hints.min_height = size_hints.max_height = height;
  } else {
    size_hints.min_width = hints.min_width;
    size_hints.min_height = hints.min_height;
    size_hints.max_width = hints.max_width;
    size_hints.max_height = hints.max_height;
  }

  // XParseGeometry reports "-0" as a negative value of 0.
  if (mask & XNegative) x = ui.screen_width - width - std::abs(x);
  if (mask & YNegative) y = ui.screen_height - height - std::abs(y);
  if (hints.fit_on_screen && hints.cascade_class)
    for (int step = 0; step < CASCADE_STEPS && window_of_class_at(hints.cascade_class, x, y); ++step)
      x += CASCADE_OFFSET, y += CASCADE_OFFSET;
  if (hints.fit_on_screen && !(mask & (XNegative | YNegative))) {
    const int outer_width = width + 2 * ui.border_width, outer_height = height + 2 * ui.border_width;
    x = std::max(0, std::min(x, ui.screen_width - outer_width));
    y = std::max(0, std::min(y, ui.screen_height - outer_height));
  }
  size_hints.x = x;
  size_hints.y = y;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = background_pixel;
  attributes.border_pixel = border_pixel;
  Window window = XCreateWindow(d, ui.root, x, y, width, height, ui.border_width,
                                CopyFromParent, CopyFromParent, CopyFromParent,
                                CWBackPixel | CWBorderPixel, &attributes);
  if (!window) return 0;

  XSetStandardProperties(d, window, name, name, None, nullptr, 0, &size_hints);

  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  wm_hints.input = True;
  if (hints.icon_geometry) {
    int ix = 0, iy = 0;
    unsigned int iw = 0, ih = 0;
    int icon_mask = XParseGeometry(hints.icon_geometry, &ix, &iy, &iw, &ih);
    if (icon_mask & (XNegative | YNegative)) fatal_error("can't parse negativ icon position");
    // Only one of X and Y given: the other is 0; neither: no icon position.
    if (icon_mask & (XValue | YValue)) {
      wm_hints.icon_x = (icon_mask & XValue) ? ix : 0;
      wm_hints.icon_y = (icon_mask & YValue) ? iy : 0;
      wm_hints.flags |= IconPositionHint;
    }
  }
  if (hints.iconic) {
    wm_hints.flags |= StateHint;
    wm_hints.initial_state = IconicState;
  }
  XSetWMHints(d, window, &wm_hints);
  char res_class[64];
  std::snprintf(res_class, sizeof res_class, "%s", name);
  res_class[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(res_class[0])));
  set_desktop_properties(window, name, res_class);
  return window;
}
