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
// Where the server offers the MIT-SHM extension (and attaching works), the
// pictures' display buffers are segments shared with the server
// (x_allocate_display_buffer, installed by the player as the decoder's
// display-buffer allocator) and the 8-bit and 32-bit images are put with
// XShmPutImage: the server reads the very buffer the dither wrote, nothing
// goes through the connection. Otherwise, or for the one-bit images (whose
// bit order only XPutImage converts), XPutImage. A shared put is
// asynchronous, so a buffer is not written again until the server has
// finished with it: x_dither_picture waits for that first (the mbordered
// dither's copies too are written there). The environment variable
// VISTREL_SHM=0 turns MIT-SHM off; VISTREL_SHM=fail attaches a segment the
// server does not have (the fallback of a failing attach, for tests).
//
// On a screen without an 8-bit visual but with a TrueColor one of depth 15
// or more, one video window of that visual serves every mode for the run:
// the palette modes dither into index bytes as usual (pixel_table is the
// identity there), and each put turns them into the visual's pixels through
// the table of display/palette_pixels.h into an image of its own (shared
// with the server where MIT-SHM is used), which is what the server reads.
//
// Uses the interface context `ui` of the toolkit (display, screen, control
// window as ui.main_window and its size, interface pixels); after a private
// colour map switch it sets the interface pixels and the default GC's
// colours. The video window is x_display.video_window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>

#include "decoder/picture_sink.h"
#include "display/palette_pixels.h"
#include "toolkit/visuals.h"

// A display buffer shared with the server.
struct SharedBuffer {
  XShmSegmentInfo segment;  // shmaddr = the buffer
  std::size_t bytes;
};
constexpr int SHARED_BUFFER_LIMIT = 8;  // the player makes five pictures

// What this module remembers, grouped by lifetime.
struct XDisplayState {
  // Per run: picture geometry and the 2x2 doubling.
  int horizontal_size = 0;
  int vertical_size = 0;
  int cols = 0;  // mb_width * 16
  int rows = 0;  // mb_height * 16
  bool double_size = false;
  int video_x = 0;  // the video window's place in the main window
  int video_y = 0;

  // Per view (set_video_view): the size the picture is shown at, which is
  // the video window's size (0: the mode's own size), and the whole-pixel
  // zoom of the palette and bitmap modes.
  int shown_width = 0;
  int shown_height = 0;
  int zoom = 1;
  // Per view and set-up: the picture at the shown size when that is not the
  // mode's own size: its image, the image's data (shared with the server
  // where MIT-SHM is used), and a work buffer (the scaled words or the
  // zoomed index bytes before their conversion). Made at the first put.
  XImage* scaled_image = nullptr;
  std::uint8_t* scaled_data = nullptr;
  std::size_t scaled_bytes = 0;
  std::uint8_t* scaled_work = nullptr;

  // Per run: whether the screen shows the palette modes through a TrueColor
  // visual (no 8-bit visual; the deepest TrueColor one, depth >= 15, kept
  // here). There one video window of that visual serves every mode: a
  // change of mode keeps it and changes only the conversion.
  bool truecolor_screen = false;
  bool screen_noted = false;
  Visual* truecolor_visual = nullptr;
  int truecolor_depth = 0;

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
  // Palette modes on a TrueColor screen: the pixels of the index bytes and
  // the image data they are converted into (shared with the server when
  // MIT-SHM is used, else heap memory), made at the first put.
  bool palette_pixels_in_use = false;
  PalettePixels palette_pixels;
  std::uint8_t* palette_image_data = nullptr;
  std::size_t palette_image_bytes = 0;

  // Per set-up: the pixels this set-up allocated in colour_map (released by
  // the next set-up).
  unsigned long allocated[256] = {};
  int allocated_count = 0;

  // Per run: the screen's white and black pixels (updated by a private map
  // switch when they had to be allocated again).
  unsigned long white_pixel = 0;
  unsigned long black_pixel = 0;

  // Per run: MIT-SHM. Whether it is used (0 not asked yet, 1 yes, -1 no:
  // not offered, turned off, or an attach failed), the shared display
  // buffers, and the request of the last shared put, which the server may
  // still be reading from while `put_pending`.
  int shared_memory = 0;
  SharedBuffer shared[SHARED_BUFFER_LIMIT] = {};
  int shared_count = 0;
  unsigned long put_request = 0;
  bool put_pending = false;
};

extern XDisplayState x_display;

// Once per run, before the first init_dither: the stream's size, and where
// the program's layout puts the video window in the main window (its
// top-left corner).
void set_video_geometry(int horizontal_size, int vertical_size, int mb_width,
                        int mb_height, bool double_size, int video_x, int video_y);

// The video window's place and size in the main window (the player's
// layout), and the whole-pixel zoom of the palette and bitmap modes: moves
// and resizes the window when it exists; each later put shows the picture
// at that size (full colour by a bilinear filter, the others zoomed and cut
// to the window). The mode's own size puts the display buffer itself.
void set_video_view(int x, int y, int width, int height, int zoom);
// The mode's own size of the picture: the stream's size, doubled for 2x2.
int natural_video_width();
int natural_video_height();

// Points display_hooks at the set-ups below.
void install_x_display_hooks();

// Creates, selects input on and maps the video window for dither_mode (no
// window under DM_NONE; on a TrueColor screen the window of an earlier
// set-up is kept). Ends the process with the display's messages when the
// screen cannot show the mode.
void create_video_window();

void setup_colour_display();
void setup_grey_display();
void setup_bitmap_display();
void setup_truecolor_display();

Window create_truecolor_window(Display* display);

// Whether a change of mode must destroy the video window first (not on a
// TrueColor screen, where one window serves every mode).
bool video_window_changes_with_mode();

// Sends the display buffer (laid out for dither_mode) to the video window;
// nothing under DM_NONE or without a window. The image is created at the
// first put after a set-up.
void x_put_picture(const unsigned char* display_buffer);

// The display-buffer allocator of the player's pictures (decoder/stream.h):
// zeroed memory shared with the server, or null (the decoder then takes
// heap memory) when MIT-SHM is not used; release takes back a shared
// buffer and answers false for any other.
std::uint8_t* x_allocate_display_buffer(std::size_t bytes);
bool x_release_display_buffer(std::uint8_t* buffer, std::size_t bytes);

// dither_finished_picture_in_background, once the server has finished
// reading the display buffer (and every other shared buffer) for an earlier
// put: the player's picture sink (with settle_dithers).
void x_dither_picture(const FinishedPicture& picture);
// The picture sink's begin_rows (decoder/picture_sink.h): begin_row_dither
// (display/dither.h), once the server has finished with the buffer.
int x_begin_row_dither(const FinishedPicture& picture);
// Returns once the server has finished with every shared put so far.
void wait_for_shared_puts();

// Writes the 32-bit pixel words (cols x rows, host order) into `image`,
// whatever its bits per pixel and byte order.
void convert_pixel_words(const std::uint32_t* words, int cols, int rows, XImage* image);

// For a palette colour that could not be allocated: the index of the
// allocated colour nearest to colours[i] (squared RGB distance, the first of
// equals), or -1 when none was allocated.
struct PaletteColour;
int nearest_allocated_colour(const PaletteColour* colours, const bool* allocated, int count,
                             int i);

// Clears the whole video window to its background (before a put of a
// picture smaller than the window).
void clear_video_window();

// Fills the video area with the plane colour (the blind seeks' blanking);
// `mode_in_force` is the mode whose set-up made the window.
void blank_video_area(int mode_in_force);
