// The X side of the display: the player's video window (a child of the
// control window), its graphics context, the colours the 8-bit dithers draw
// with (in the screen's default colour map, or a private copy of it when the
// default map is full), the X image through which pictures are sent, and the
// put of one dithered picture.
//
// The controller tells the module the picture geometry once per run
// (set_video_geometry), then calls install_x_display_hooks() so that
// init_dither (display/dither.h) reaches the set-up operations below for the
// mode in force. The put operation takes a picture's display buffer; the
// player wraps it as put_picture(stream), which also redraws the play time.
//
// Uses the interface context `ui` of the toolkit (display, screen, control
// window as ui.main_window and its size, interface pixels); sets
// ui.video_window and, after a private colour map switch, the interface
// pixels and the default GC's colours.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// What this module remembers, grouped by lifetime.
struct XDisplayState {
  // Per run: picture geometry and the 2x2 doubling.
  int horizontal_size = 0;
  int vertical_size = 0;
  int cols = 0;  // mb_width * 16
  int rows = 0;  // mb_height * 16
  bool double_size = false;

  // Per set-up: the video window, its GC and colour map, the image.
  Window video_window = 0;
  GC video_gc = nullptr;
  Colormap colour_map = 0;       // where this set-up's colours live
  Colormap default_map = 0;      // the screen's default map
  Colormap private_map = 0;      // made at the first full default map, kept
  Colormap truecolor_map = 0;    // the full-colour window's own map
  XImage* video_image = nullptr;
  std::uint8_t* converted = nullptr;  // full colour, when the image format
                                      // is not 32-bit words in host order

  // Per set-up: the pixels this set-up allocated in colour_map (released by
  // the next set-up).
  unsigned long allocated[256] = {};
  int allocated_count = 0;

  // Per run: the screen's white and black pixels (updated by a private map
  // switch when they had to be allocated again).
  unsigned long white_pixel = 0;
  unsigned long black_pixel = 0;
};

extern XDisplayState x_display;

// Once per run, before the first init_dither.
void set_video_geometry(int horizontal_size, int vertical_size, int mb_width,
                        int mb_height, bool double_size);

// Points display_hooks at the set-ups below.
void install_x_display_hooks();

// Creates, selects input on and maps the video window for dither_mode (no
// window under DM_NONE). Ends the process with the display's messages when
// the screen cannot show the mode.
void create_video_window();

void setup_colour_display();
void setup_grey_display();
void setup_bitmap_display();
void setup_truecolor_display();

// The deepest TrueColor visual if it has depth >= 24 and matches on the
// default screen, else nullptr. *depth gets its depth.
Visual* find_truecolor_visual(Display* display, int* depth);
Window create_truecolor_window(Display* display);

// Video window position inside a control window of width w and height h for
// a video area of width vw and height vh.
inline int video_window_x(int w, int vw) { return (w - vw) / 2 - 1; }
inline int video_window_y(int h, int vh) { return (h - vh - 58) / 2 + 20; }

// Sends the display buffer (laid out for dither_mode) to the video window;
// nothing under DM_NONE or without a window. The image is created at the
// first put after a set-up.
void x_put_picture(const unsigned char* display_buffer);

// Writes the 32-bit pixel words (cols x rows, host order) into `image`,
// whatever its bits per pixel and byte order.
void convert_pixel_words(const std::uint32_t* words, int cols, int rows, XImage* image);

// For a palette colour that could not be allocated: the index of the
// allocated colour nearest to colours[i] (squared RGB distance, the first of
// equals), or -1 when none was allocated.
struct PaletteColour;
int nearest_allocated_colour(const PaletteColour* colours, const bool* allocated, int count,
                             int i);

// Fills the video area with the plane colour (the blind seeks' blanking);
// `mode_in_force` is the mode whose set-up made the window.
void blank_video_area(int mode_in_force);
