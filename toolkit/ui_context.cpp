/*
 * Fills the shared record `ui` from the X server in steps that build on one another. The caller
 * supplies the open display. The screen facts come first, because the root search starts from the
 * root stored there and the colours use the stored screen, colour map and GC. The root search may
 * then replace the root, size and depth, and the colour step reads that depth when it decides on
 * relief.
 */
#include "toolkit/ui_context.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <cstdio>


UiContext ui;


void take_screen_facts() {
  Display* d = ui.display;
  ui.screen = DefaultScreen(d);
  ui.colormap = DefaultColormap(d, ui.screen);
  ui.root = RootWindow(d, ui.screen);
  ui.gc = DefaultGC(d, ui.screen);
  ui.depth = DefaultDepth(d, ui.screen);
  ui.screen_width = DisplayWidth(d, ui.screen);
  ui.screen_height = DisplayHeight(d, ui.screen);
}

bool find_virtual_root() {
  Display* d = ui.display;
  Atom vroot = XInternAtom(d, "__SWM_VROOT", False);
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, ui.root, &root_return, &parent_return, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; i++) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The request is for one item of type WINDOW. If the property is missing or has another type
    // the call can still return Success, but with no items, so the status alone proves nothing.
    // Xlib returns format 32 data as an array of longs, which is why it can be read as a Window.
    if (XGetWindowProperty(d, children[i], vroot, 0, 1, False, XA_WINDOW, &actual_type,
                           &actual_format, &items, &after, &data) == Success &&
        data != nullptr && items > 0 && actual_format == 32) {
      Window named = *reinterpret_cast<Window*>(data);
      XWindowAttributes attributes;
      ui.root = named;
      if (XGetWindowAttributes(d, named, &attributes)) {
        ui.screen_width = attributes.width;
        ui.screen_height = attributes.height;
        ui.depth = attributes.depth;
      }
      found = true;
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

void create_interface_cursors(bool with_busy) {
  if (ScreenCount(ui.display) > 1) return;
  ui.arrow_cursor = XCreateFontCursor(ui.display, XC_top_left_arrow);
  ui.dialog_cursor = XCreateFontCursor(ui.display, XC_hand1);
  if (with_busy) ui.busy_cursor = XCreateFontCursor(ui.display, XC_leftbutton);
}

void define_window_cursor(Window w, Cursor cursor) {
  if (cursor) XDefineCursor(ui.display, w, cursor);
}

bool allocate_named_colour(const char* name, unsigned long* pixel) {
  if (name == nullptr) return false;
  XColor colour;
  if (!XParseColor(ui.display, ui.colormap, name, &colour)) return false;
  if (!XAllocColor(ui.display, ui.colormap, &colour)) return false;
  *pixel = colour.pixel;
  return true;
}

void allocate_interface_colours(const char* foreground, const char* background,
                                const char* plane, const char* highlight,
                                const char* lowlight) {
  ui.foreground_pixel = BlackPixel(ui.display, ui.screen);
  ui.background_pixel = WhitePixel(ui.display, ui.screen);
  ui.plane_pixel = WhitePixel(ui.display, ui.screen);
  allocate_named_colour(foreground, &ui.foreground_pixel);
  allocate_named_colour(background, &ui.background_pixel);
  allocate_named_colour(plane, &ui.plane_pixel);
  ui.relief = false;
  if (ui.depth > 1) {
    // Two separate statements, so that the lowlight is allocated even when the highlight fails;
    // joining the calls with && would skip the second.
    bool high = allocate_named_colour(highlight, &ui.highlight_pixel);
    bool low = allocate_named_colour(lowlight, &ui.lowlight_pixel);
    ui.relief = high && low;
  }
  XSetForeground(ui.display, ui.gc, ui.foreground_pixel);
  XSetBackground(ui.display, ui.gc, ui.background_pixel);
}
