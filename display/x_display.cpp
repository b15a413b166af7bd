// Video window, colours and images of the player's display.
#include "display/x_display.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/dither.h"
#include "display/display_state.h"
#include "display/dither_mode.h"
#include "display/scale.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

XDisplayState x_display;

namespace {

constexpr long VIDEO_EVENTS = StructureNotifyMask | ExposureMask | ButtonPressMask;

int video_width() {
  return x_display.shown_width > 0 ? x_display.shown_width
                                   : x_display.horizontal_size * (x_display.double_size ? 2 : 1);
}
int video_height() {
  return x_display.shown_height > 0 ? x_display.shown_height
                                    : x_display.vertical_size * (x_display.double_size ? 2 : 1);
}

// Drops the picture at the shown size (a new view or a new set-up makes it
// again).
void release_scaled_output() {
  wait_for_shared_puts();
  if (x_display.scaled_image) {
    x_display.scaled_image->data = nullptr;
    XDestroyImage(x_display.scaled_image);
    x_display.scaled_image = nullptr;
  }
  if (x_display.scaled_data &&
      !x_release_display_buffer(x_display.scaled_data, x_display.scaled_bytes))
    std::free(x_display.scaled_data);
  x_display.scaled_data = nullptr;
  x_display.scaled_bytes = 0;
  std::free(x_display.scaled_work);
  x_display.scaled_work = nullptr;
}

[[noreturn]] void refuse(const char* message) {
  std::fputs(message, stderr);
  program_exit(-1);
  std::exit(-1);  // program_exit does not return; kept for the attribute
}

// Releases what the previous set-up made: its GC, its image (the data belongs
// to a picture and is not freed with it), its colours and the full-colour
// window's colour map. The previous video window is already destroyed by the
// caller of init_dither.
void release_previous_setup() {
  Display* d = ui.display;
  release_scaled_output();
  if (x_display.video_image) {
    x_display.video_image->data = nullptr;
    x_display.video_image->obdata = nullptr;
    XDestroyImage(x_display.video_image);
    x_display.video_image = nullptr;
  }
  std::free(x_display.converted);
  x_display.converted = nullptr;
  if (x_display.video_gc) {
    XFreeGC(d, x_display.video_gc);
    x_display.video_gc = nullptr;
  }
  if (x_display.allocated_count > 0) {
    XFreeColors(d, x_display.colour_map, x_display.allocated, x_display.allocated_count, 0);
    x_display.allocated_count = 0;
  }
  if (x_display.palette_image_data) {
    if (!x_release_display_buffer(x_display.palette_image_data, x_display.palette_image_bytes))
      std::free(x_display.palette_image_data);
    x_display.palette_image_data = nullptr;
    x_display.palette_image_bytes = 0;
  }
  x_display.palette_pixels_in_use = false;
  // On a TrueColor screen the window and its colour map stay for the run.
  if (x_display.truecolor_map && !x_display.truecolor_screen) {
    XFreeColormap(d, x_display.truecolor_map);
    x_display.truecolor_map = 0;
  }
}

void note_screen_pixels() {
  if (x_display.default_map == 0) {
    x_display.default_map = DefaultColormap(ui.display, ui.screen);
    x_display.white_pixel = WhitePixel(ui.display, ui.screen);
    x_display.black_pixel = BlackPixel(ui.display, ui.screen);
  }
  if (!x_display.screen_noted) {
    x_display.screen_noted = true;
    x_display.truecolor_screen = palette_modes_on_truecolor();
    if (x_display.truecolor_screen)
      x_display.truecolor_visual =
          find_truecolor_visual_of_depth(ui.display, 15, &x_display.truecolor_depth);
  }
}

Window create_simple_video_window(int x, int y) {
  return XCreateSimpleWindow(ui.display, ui.main_window, x, y, video_width(), video_height(), 1,
                             x_display.black_pixel, ui.plane_pixel);
}

// The default map is full: move this client's colours to a private copy and
// let both windows use it. Interface colours that the copy does not know are
// allocated in it again.
void switch_to_private_map() {
  Display* d = ui.display;
  x_display.private_map = XCopyColormapAndFree(d, x_display.default_map);
  x_display.colour_map = x_display.private_map;
  unsigned long* interface_pixels[] = {&x_display.white_pixel, &x_display.black_pixel,
                                       &ui.foreground_pixel, &ui.background_pixel,
                                       &ui.plane_pixel};
  for (unsigned long* pixel : interface_pixels) {
    XColor c{};
    c.pixel = *pixel;
    if (!XQueryColor(d, x_display.default_map, &c)) {
      c.flags = DoRed | DoGreen | DoBlue;
      if (XAllocColor(d, x_display.private_map, &c)) *pixel = c.pixel;
    }
  }
  XSetWindowColormap(d, x_display.video_window, x_display.private_map);
  XSetForeground(d, x_display.video_gc, ui.foreground_pixel);
  XSetBackground(d, x_display.video_gc, ui.background_pixel);
  XSetWindowColormap(d, ui.main_window, x_display.private_map);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  XSetBackground(d, ui.gc, ui.background_pixel);
}

// Allocates `count` colours (8-bit channels) into pixels[]. The first failure
// in the default map switches to the private map and retries there; a colour
// the private map cannot take either is drawn with the nearest colour that was
// allocated (black when none was).
void allocate_colours(const PaletteColour* colours, int count, unsigned long* pixels) {
  Display* d = ui.display;
  bool allocated[256] = {};
  for (int i = 0; i < count; ++i) {
    XColor c{};
    c.red = static_cast<unsigned short>(colours[i].red << 8);
    c.green = static_cast<unsigned short>(colours[i].green << 8);
    c.blue = static_cast<unsigned short>(colours[i].blue << 8);
    c.flags = DoRed | DoGreen | DoBlue;
    bool ok = XAllocColor(d, x_display.colour_map, &c);
    if (!ok && x_display.colour_map == x_display.default_map) {
      switch_to_private_map();
      ok = XAllocColor(d, x_display.colour_map, &c);
    }
    if (ok) {
      pixels[i] = c.pixel;
      allocated[i] = true;
      x_display.allocated[x_display.allocated_count++] = c.pixel;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (allocated[i]) continue;
    int j = nearest_allocated_colour(colours, allocated, count, i);
    pixels[i] = j >= 0 ? pixels[j] : x_display.black_pixel;
  }
}

// Common start of the two 8-bit set-ups: window, plain GC, the colour map
// (the private one once the default map has been found full).
void start_8bit_setup() {
  note_screen_pixels();
  release_previous_setup();
  create_video_window();
  x_display.video_gc = XCreateGC(ui.display, x_display.video_window, 0, nullptr);
  x_display.colour_map = x_display.private_map ? x_display.private_map : x_display.default_map;
  if (x_display.private_map) {
    XSetWindowColormap(ui.display, x_display.video_window, x_display.private_map);
    XSetForeground(ui.display, x_display.video_gc, ui.foreground_pixel);
    XSetBackground(ui.display, x_display.video_gc, ui.background_pixel);
  }
}

// The shift that puts an 8-bit channel at the top of its mask.
int channel_shift(unsigned long mask) {
  const int bits = mask_width(mask);
  return mask_lowest_bit(mask) + (bits > 8 ? bits - 8 : 0);
}

bool host_is_lsb_first() {
  const std::uint16_t probe = 1;
  return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
}

// Palette modes on a TrueColor screen: the one window of the run, a GC, and
// the table of pixels from the set-up's palette colours.
void start_palette_setup(const PaletteColour* colours, int count) {
  release_previous_setup();
  create_video_window();
  x_display.video_gc = XCreateGC(ui.display, x_display.video_window, 0, nullptr);
  x_display.palette_pixels_in_use = true;
  const Visual* v = x_display.truecolor_visual;
  // The image format of the visual's depth decides the width of a pixel;
  // pixel values go into the table already in the image's byte order.
  int bytes = 4;
  int n = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(ui.display, &n)) {
    for (int i = 0; i < n; ++i)
      if (formats[i].depth == x_display.truecolor_depth) bytes = formats[i].bits_per_pixel / 8;
    XFree(formats);
  }
  const bool whole = bytes == 2 || bytes == 4;  // else put pixel by pixel, unswapped
  const bool swap = whole && (ImageByteOrder(ui.display) == LSBFirst) != host_is_lsb_first();
  const int depth = x_display.truecolor_depth;
  const unsigned long all = depth >= 32 ? 0xffffffffUL : (1UL << depth) - 1;
  const auto fixed = static_cast<std::uint32_t>(all & ~(v->red_mask | v->green_mask | v->blue_mask));
  build_palette_pixels(&x_display.palette_pixels, colours, count, v->red_mask, v->green_mask,
                       v->blue_mask, fixed, whole ? bytes : 4, swap);
  x_display.palette_pixels.bytes_per_pixel = bytes;
}

// ---- MIT-SHM ----

bool attach_failed = false;
int note_attach_error(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

// Whether display buffers go into shared memory: asked once per run.
bool shared_memory_used() {
  if (x_display.shared_memory == 0) {
    const char* e = std::getenv("VISTREL_SHM");
    const bool off = e && std::strcmp(e, "0") == 0;
    x_display.shared_memory = (!off && ui.display && XShmQueryExtension(ui.display)) ? 1 : -1;
  }
  return x_display.shared_memory > 0;
}

// XShmAttach reports a refusal as an X error, which the default handler
// would turn into the end of the process: for this one request a handler
// of our own notes it, and the request is waited for.
bool attach_to_server(XShmSegmentInfo* segment) {
  Display* d = ui.display;
  XShmSegmentInfo request = *segment;
  const char* e = std::getenv("VISTREL_SHM");
  if (e && std::strcmp(e, "fail") == 0) request.shmid = -1;  // no such segment
  XSync(d, False);  // errors of earlier requests keep the default handling
  attach_failed = false;
  XErrorHandler previous = XSetErrorHandler(note_attach_error);
  const Status sent = XShmAttach(d, &request);
  XSync(d, False);
  XSetErrorHandler(previous);
  segment->shmseg = request.shmseg;  // the server's name for the segment
  return sent && !attach_failed;
}

SharedBuffer* shared_buffer_of(const unsigned char* buffer) {
  for (int i = 0; i < x_display.shared_count; ++i)
    if (reinterpret_cast<const unsigned char*>(x_display.shared[i].segment.shmaddr) == buffer)
      return &x_display.shared[i];
  return nullptr;
}

}  // namespace

std::uint8_t* x_allocate_display_buffer(std::size_t bytes) {
  if (!shared_memory_used() || x_display.shared_count >= SHARED_BUFFER_LIMIT) return nullptr;
  SharedBuffer& b = x_display.shared[x_display.shared_count];
  b = SharedBuffer{};
  b.bytes = bytes;
  b.segment.readOnly = True;
  b.segment.shmid = shmget(IPC_PRIVATE, bytes ? bytes : 1, IPC_CREAT | 0600);
  if (b.segment.shmid >= 0) {
    void* address = shmat(b.segment.shmid, nullptr, 0);
    bool attached = false;
    if (address != reinterpret_cast<void*>(-1)) {
      b.segment.shmaddr = static_cast<char*>(address);
      attached = attach_to_server(&b.segment);
      if (!attached) shmdt(address);
    }
    // Marked for removal at once: the segment goes when both sides have
    // detached, however the process ends. A new segment is zeroed.
    shmctl(b.segment.shmid, IPC_RMID, nullptr);
    if (attached) {
      ++x_display.shared_count;
      return reinterpret_cast<std::uint8_t*>(b.segment.shmaddr);
    }
  }
  // The server cannot share this one: no shared memory for the rest of the
  // run (buffers shared so far stay so).
  x_display.shared_memory = -1;
  return nullptr;
}

bool x_release_display_buffer(std::uint8_t* buffer, std::size_t) {
  SharedBuffer* b = shared_buffer_of(buffer);
  if (!b) return false;
  if (ui.display) {
    wait_for_shared_puts();
    XShmDetach(ui.display, &b->segment);
    XFlush(ui.display);
  }
  shmdt(b->segment.shmaddr);
  *b = x_display.shared[--x_display.shared_count];
  return true;
}

void wait_for_shared_puts() {
  if (!x_display.put_pending) return;
  Display* d = ui.display;
  // The completion event of the put (or anything later) tells that the
  // server has processed it; without one yet, a round trip does.
  XEventsQueued(d, QueuedAfterReading);
  if (static_cast<long>(LastKnownRequestProcessed(d) - x_display.put_request) < 0) XSync(d, False);
  x_display.put_pending = false;
}

void x_dither_picture(const FinishedPicture& picture) {
  // Through the palette pixels the server reads the converted image, never
  // a display buffer: the dither need not wait (the conversion does).
  if (!x_display.palette_pixels_in_use) wait_for_shared_puts();
  dither_finished_picture_in_background(picture);
}

int x_begin_row_dither(const FinishedPicture& picture) {
  if (!x_display.palette_pixels_in_use) wait_for_shared_puts();
  return begin_row_dither(picture);
}

int nearest_allocated_colour(const PaletteColour* colours, const bool* allocated, int count,
                             int i) {
  int best = -1;
  long best_distance = 0;
  for (int j = 0; j < count; ++j) {
    if (!allocated[j]) continue;
    long dr = colours[i].red - colours[j].red, dg = colours[i].green - colours[j].green,
         db = colours[i].blue - colours[j].blue;
    long distance = dr * dr + dg * dg + db * db;
    if (best < 0 || distance < best_distance) {
      best = j;
      best_distance = distance;
    }
  }
  return best;
}

void set_video_geometry(int horizontal_size, int vertical_size, int mb_width, int mb_height,
                        bool double_size, int video_x, int video_y) {
  x_display.horizontal_size = horizontal_size;
  x_display.vertical_size = vertical_size;
  x_display.cols = mb_width * 16;
  x_display.rows = mb_height * 16;
  x_display.double_size = double_size;
  x_display.video_x = video_x;
  x_display.video_y = video_y;
}

void install_x_display_hooks() {
  display_hooks.setup_colour_display = setup_colour_display;
  display_hooks.setup_grey_display = setup_grey_display;
  display_hooks.setup_truecolor_display = setup_truecolor_display;
  display_hooks.setup_bitmap_display = setup_bitmap_display;
}

void create_video_window() {
  const DisplayFamily family = dither_mode_table[dither_mode].family;
  if (family == DF_NO_WINDOW) return;
  note_screen_pixels();
  Display* d = ui.display;
  const int x = x_display.video_x, y = x_display.video_y;
  Window w = 0;
  if (x_display.truecolor_screen) {
    if (x_display.video_window) return;  // kept from the previous set-up
    w = create_truecolor_window(d);
  } else if (family == DF_FULL_COLOUR) {
    w = create_truecolor_window(d);
    if (!w) refuse("-color option only valid on full color display\n");
  } else if (family == DF_BITMAP) {
    w = create_simple_video_window(x, y);
  } else {
    if (!has_8bit_visual()) refuse("-requires 8 bit display\n");
    w = create_simple_video_window(x, y);
  }
  XSelectInput(d, w, VIDEO_EVENTS);
  XMapWindow(d, w);
  x_display.video_window = w;
}

bool video_window_changes_with_mode() {
  note_screen_pixels();
  return !x_display.truecolor_screen;
}

Window create_truecolor_window(Display* display) {
  int depth = x_display.truecolor_depth;
  Visual* visual = x_display.truecolor_screen ? x_display.truecolor_visual
                                              : find_truecolor_visual(display, &depth);
  if (!visual) return 0;
  int screen = DefaultScreen(display);
  x_display.truecolor_map = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(display, screen);
  attrs.border_pixel = WhitePixel(display, screen);
  attrs.colormap = x_display.truecolor_map;
  return XCreateWindow(display, ui.main_window, x_display.video_x, x_display.video_y, video_width(),
                       video_height(), 1, depth, InputOutput, visual,
                       CWBackPixel | CWBorderPixel | CWColormap, &attrs);
}

void setup_colour_display() {
  note_screen_pixels();
  if (x_display.truecolor_screen) {
    start_palette_setup(display_state.colour_palette, display_state.colour_count);
    for (int i = 0; i < PIXEL_TABLE_SIZE; ++i)
      display_state.pixel_table[i] = static_cast<std::uint8_t>(i);
    return;
  }
  start_8bit_setup();
  unsigned long pixels[256];
  allocate_colours(display_state.colour_palette, display_state.colour_count, pixels);
  for (int i = 0; i < display_state.colour_count; ++i)
    display_state.pixel_table[i] = static_cast<std::uint8_t>(pixels[i] & 0xff);
}

void setup_grey_display() {
  note_screen_pixels();
  PaletteColour greys[GREY_COUNT];
  for (int i = 0; i < GREY_COUNT; ++i)
    greys[i] = {display_state.grey_palette[i], display_state.grey_palette[i],
                display_state.grey_palette[i]};
  if (x_display.truecolor_screen) {
    start_palette_setup(greys, GREY_COUNT);
    for (int v = 0; v < PIXEL_TABLE_SIZE; ++v)
      display_state.pixel_table[v] = static_cast<std::uint8_t>(v / 2);  // grey number
    return;
  }
  start_8bit_setup();
  unsigned long pixels[GREY_COUNT];
  allocate_colours(greys, GREY_COUNT, pixels);
  for (int i = 0; i < GREY_COUNT; ++i) {
    display_state.pixel_table[2 * i] = static_cast<std::uint8_t>(pixels[i] & 0xff);
    display_state.pixel_table[2 * i + 1] = static_cast<std::uint8_t>(pixels[i] & 0xff);
  }
}

void setup_bitmap_display() {
  note_screen_pixels();
  release_previous_setup();
  create_video_window();
  XGCValues values{};
  values.foreground = x_display.white_pixel;
  values.background = x_display.black_pixel;
  if (x_display.truecolor_screen) {  // white and black of the window's visual
    const Visual* v = x_display.truecolor_visual;
    values.foreground = v->red_mask | v->green_mask | v->blue_mask;
    values.background = 0;
  }
  x_display.video_gc =
      XCreateGC(ui.display, x_display.video_window, GCForeground | GCBackground, &values);
}

void setup_truecolor_display() {
  note_screen_pixels();
  release_previous_setup();
  create_video_window();
  x_display.video_gc = XCreateGC(ui.display, x_display.video_window, 0, nullptr);
  // The dither builds its pixel words for the visual's own channel layout.
  int depth = 0;
  Visual* v = x_display.truecolor_screen ? x_display.truecolor_visual
                                         : find_truecolor_visual(ui.display, &depth);
  if (v) {
    display_state.red_shift = channel_shift(v->red_mask);
    display_state.green_shift = channel_shift(v->green_mask);
    display_state.blue_shift = channel_shift(v->blue_mask);
    // Channels narrower than a byte (15- and 16-bit visuals): the words
    // hold 0x00RRGGBB and the put packs them by the image's masks.
    if (mask_width(v->red_mask) < 8 || mask_width(v->green_mask) < 8 ||
        mask_width(v->blue_mask) < 8) {
      display_state.red_shift = 16;
      display_state.green_shift = 8;
      display_state.blue_shift = 0;
    }
  }
}

namespace {

// An 8-bit channel's top bits at its place in a mask.
unsigned long channel_in_mask(unsigned value, unsigned long mask) {
  const int bits = mask_width(mask);
  const unsigned top = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
  return static_cast<unsigned long>(top) << mask_lowest_bit(mask);
}

}  // namespace

void convert_pixel_words(const std::uint32_t* words, int cols, int rows, XImage* image) {
  const bool narrow = mask_width(image->red_mask) < 8 || mask_width(image->green_mask) < 8 ||
                      mask_width(image->blue_mask) < 8;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const std::uint32_t w = words[static_cast<std::size_t>(y) * cols + x];
      const unsigned long pixel =
          narrow ? channel_in_mask(w >> 16 & 0xff, image->red_mask) |
                       channel_in_mask(w >> 8 & 0xff, image->green_mask) |
                       channel_in_mask(w & 0xff, image->blue_mask)
                 : w;
      XPutPixel(image, x, y, pixel);
    }
}

namespace {

// Puts the whole image: from its segment when its data is `shared` (the
// server reads it from there and answers with a completion event), else
// through the connection.
void send_image(XImage* img, SharedBuffer* shared) {
  Display* d = ui.display;
  if (!shared) {
    XPutImage(d, x_display.video_window, x_display.video_gc, img, 0, 0, 0, 0, img->width,
              img->height);
    return;
  }
  img->obdata = reinterpret_cast<char*>(&shared->segment);
  XShmPutImage(d, x_display.video_window, x_display.video_gc, img, 0, 0, 0, 0, img->width,
               img->height, True);
  img->obdata = nullptr;
  x_display.put_request = NextRequest(d) - 1;
  x_display.put_pending = true;
  XFlush(d);
}

// A palette mode on a TrueColor screen: the index bytes of the display
// buffer become the visual's pixels in the image data, one pass, then the
// image is put. The image and its data are made at the first put.
void put_palette_picture(const unsigned char* display_buffer) {
  Display* d = ui.display;
  const int scale = dither_scale(dither_mode);
  const int width = x_display.cols * scale, height = x_display.rows * scale;
  if (!x_display.video_image) {
    static char placeholder[4];
    XImage* img = XCreateImage(d, x_display.truecolor_visual, x_display.truecolor_depth, ZPixmap,
                               0, placeholder, width, height, 32, 0);
    if (!img) return;
    const std::size_t bytes = static_cast<std::size_t>(img->bytes_per_line) * height;
    std::uint8_t* data = x_allocate_display_buffer(bytes);
    if (!data) data = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!data) {
      img->data = nullptr;
      XDestroyImage(img);
      return;
    }
    img->data = reinterpret_cast<char*>(data);
    x_display.video_image = img;
    x_display.palette_image_data = data;
    x_display.palette_image_bytes = bytes;
  }
  XImage* img = x_display.video_image;
  wait_for_shared_puts();  // the server may still read the previous conversion
  const PalettePixels& table = x_display.palette_pixels;
  if (img->bits_per_pixel == 8 * table.bytes_per_pixel &&
      (table.bytes_per_pixel == 2 || table.bytes_per_pixel == 4)) {
    convert_palette_picture(table, display_buffer, static_cast<std::size_t>(width),
                            x_display.palette_image_data,
                            static_cast<std::size_t>(img->bytes_per_line), width, height);
  } else {  // another pixel format (packed 24-bit): pixel by pixel
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        XPutPixel(img, x, y, table.pixel[display_buffer[static_cast<std::size_t>(y) * width + x]]);
  }
  send_image(img, shared_buffer_of(x_display.palette_image_data));
}

bool bitmap_mode() { return dither_is_bitmap(dither_mode); }
// Whether the mode in force writes pixel words (full colour).
bool word_mode() { return dither_mode_table[dither_mode].output == DO_PIXEL_WORD; }

// The image of the shown size for the mode in force, with its data.
XImage* scaled_image_for_mode() {
  if (x_display.scaled_image) return x_display.scaled_image;
  Display* d = ui.display;
  static char placeholder[4];
  const int width = x_display.shown_width, height = x_display.shown_height;
  XImage* img = nullptr;
  if (word_mode() || x_display.palette_pixels_in_use) {
    int depth = x_display.truecolor_depth;
    Visual* tc = x_display.truecolor_screen ? x_display.truecolor_visual
                                            : find_truecolor_visual(d, &depth);
    if (!tc) return nullptr;
    img = XCreateImage(d, tc, depth, ZPixmap, 0, placeholder, width, height, 32, 0);
  } else if (bitmap_mode()) {
    img = XCreateImage(d, DefaultVisual(d, ui.screen), 1, XYBitmap, 0, placeholder, width, height,
                       8, 0);
    if (img) img->byte_order = img->bitmap_bit_order = MSBFirst;
  } else {
    img = XCreateImage(d, DefaultVisual(d, ui.screen), 8, ZPixmap, 0, placeholder, width, height,
                       8, 0);
  }
  if (!img) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(img->bytes_per_line) * height;
  std::uint8_t* data = bitmap_mode() ? nullptr : x_allocate_display_buffer(bytes);
  if (!data) data = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  // The words or index bytes before their conversion into the image.
  const bool words_direct = word_mode() && img->bits_per_pixel == 32 &&
                            (img->byte_order == LSBFirst) == host_is_lsb_first();
  const std::size_t work = word_mode()
                               ? (words_direct ? 0 : static_cast<std::size_t>(width) * height * 4)
                               : (x_display.palette_pixels_in_use
                                      ? static_cast<std::size_t>(width) * height
                                      : 0);
  x_display.scaled_work = work ? static_cast<std::uint8_t*>(std::calloc(work, 1)) : nullptr;
  if (!data || (work && !x_display.scaled_work)) {
    std::free(x_display.scaled_work);
    x_display.scaled_work = nullptr;
    if (data && !x_release_display_buffer(data, bytes)) std::free(data);
    img->data = nullptr;
    XDestroyImage(img);
    return nullptr;
  }
  img->data = reinterpret_cast<char*>(data);
  x_display.scaled_image = img;
  x_display.scaled_data = data;
  x_display.scaled_bytes = bytes;
  return img;
}

// The picture at the shown size: full colour scaled by the bilinear filter,
// the other modes zoomed by whole pixels and cut to the window.
void put_scaled_picture(const unsigned char* display_buffer) {
  XImage* img = scaled_image_for_mode();
  if (!img) return;
  wait_for_shared_puts();  // the server may still read the previous picture
  const int width = x_display.shown_width, height = x_display.shown_height;
  const int cols = x_display.cols;
  if (word_mode()) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(display_buffer);
    if (!x_display.scaled_work) {
      scale_words_bilinear(words, static_cast<std::size_t>(cols), x_display.horizontal_size,
                           x_display.vertical_size,
                           reinterpret_cast<std::uint32_t*>(x_display.scaled_data),
                           static_cast<std::size_t>(img->bytes_per_line) / 4, width, height);
    } else {
      auto* scaled = reinterpret_cast<std::uint32_t*>(x_display.scaled_work);
      scale_words_bilinear(words, static_cast<std::size_t>(cols), x_display.horizontal_size,
                           x_display.vertical_size, scaled, static_cast<std::size_t>(width), width,
                           height);
      convert_pixel_words(scaled, width, height, img);
    }
  } else if (bitmap_mode()) {
    zoom_bits(display_buffer, static_cast<std::size_t>(cols) / 8, x_display.horizontal_size,
              x_display.vertical_size, x_display.zoom, x_display.scaled_data,
              static_cast<std::size_t>(img->bytes_per_line), width, height);
    send_image(img, nullptr);
    return;
  } else {
    const int scale = dither_scale(dither_mode);
    const std::size_t stride = static_cast<std::size_t>(cols) * scale;
    const int nw = x_display.horizontal_size * scale, nh = x_display.vertical_size * scale;
    if (x_display.palette_pixels_in_use) {
      zoom_bytes(display_buffer, stride, nw, nh, x_display.zoom, x_display.scaled_work,
                 static_cast<std::size_t>(width), width, height);
      const PalettePixels& table = x_display.palette_pixels;
      if (img->bits_per_pixel == 8 * table.bytes_per_pixel &&
          (table.bytes_per_pixel == 2 || table.bytes_per_pixel == 4)) {
        convert_palette_picture(table, x_display.scaled_work, static_cast<std::size_t>(width),
                                x_display.scaled_data,
                                static_cast<std::size_t>(img->bytes_per_line), width, height);
      } else {
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            XPutPixel(img, x, y,
                      table.pixel[x_display.scaled_work[static_cast<std::size_t>(y) * width + x]]);
      }
    } else {
      zoom_bytes(display_buffer, stride, nw, nh, x_display.zoom, x_display.scaled_data,
                 static_cast<std::size_t>(img->bytes_per_line), width, height);
    }
  }
  send_image(img, shared_buffer_of(x_display.scaled_data));
}

// Whether the view asks for another size than the mode's own.
bool view_is_scaled() {
  return x_display.shown_width > 0 &&
         (x_display.shown_width != natural_video_width() ||
          x_display.shown_height != natural_video_height());
}

}  // namespace

int natural_video_width() {
  return x_display.horizontal_size * dither_scale(dither_mode);
}
int natural_video_height() {
  return x_display.vertical_size * dither_scale(dither_mode);
}

void set_video_view(int x, int y, int width, int height, int zoom) {
  const bool resized = width != x_display.shown_width || height != x_display.shown_height ||
                       zoom != x_display.zoom;
  x_display.video_x = x;
  x_display.video_y = y;
  x_display.shown_width = width;
  x_display.shown_height = height;
  x_display.zoom = zoom < 1 ? 1 : zoom;
  if (resized) release_scaled_output();
  if (x_display.video_window)
    XMoveResizeWindow(ui.display, x_display.video_window, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
}

void x_put_picture(const unsigned char* display_buffer) {
  const DitherOutput output = dither_mode_table[dither_mode].output;
  if (output == DO_NOTHING || !x_display.video_window || !display_buffer) return;
  if (view_is_scaled()) {
    put_scaled_picture(display_buffer);
    return;
  }
  if (x_display.palette_pixels_in_use) {
    put_palette_picture(display_buffer);
    return;
  }
  Display* d = ui.display;
  char* data = const_cast<char*>(reinterpret_cast<const char*>(display_buffer));
  if (!x_display.video_image) {
    Visual* visual = DefaultVisual(d, ui.screen);
    static char placeholder[4];
    int cols = x_display.cols, rows = x_display.rows;
    switch (output) {
      case DO_2X2_BLOCK:
        x_display.video_image =
            XCreateImage(d, visual, 8, ZPixmap, 0, placeholder, 2 * cols, 2 * rows, 8, 0);
        break;
      case DO_PIXEL_WORD: {
        int depth = x_display.truecolor_depth;
        Visual* tc = x_display.truecolor_screen ? x_display.truecolor_visual
                                                : find_truecolor_visual(d, &depth);
        if (!tc) return;
        XImage* img = XCreateImage(d, tc, depth, ZPixmap, 0, placeholder, cols, rows, 32, 0);
        x_display.video_image = img;
        bool host_lsb = host_is_lsb_first();
        if (img && (img->bits_per_pixel != 32 || (img->byte_order == LSBFirst) != host_lsb))
          x_display.converted =
              static_cast<std::uint8_t*>(std::calloc(img->bytes_per_line, rows));
        break;
      }
      case DO_BIT_PER_PIXEL:
        x_display.video_image =
            XCreateImage(d, visual, 1, XYBitmap, 0, placeholder, cols, rows, 8, 0);
        if (x_display.video_image) {
          x_display.video_image->byte_order = MSBFirst;
          x_display.video_image->bitmap_bit_order = MSBFirst;
        }
        break;
      default:
        x_display.video_image =
            XCreateImage(d, visual, 8, ZPixmap, 0, placeholder, cols, rows, 8, 0);
        break;
    }
    if (!x_display.video_image) return;
  }
  XImage* img = x_display.video_image;
  if (x_display.converted) {
    img->data = reinterpret_cast<char*>(x_display.converted);
    convert_pixel_words(reinterpret_cast<const std::uint32_t*>(display_buffer), img->width,
                        img->height, img);
    XPutImage(d, x_display.video_window, x_display.video_gc, img, 0, 0, 0, 0, img->width,
              img->height);
    return;
  }
  img->data = data;
  send_image(img, output == DO_BIT_PER_PIXEL ? nullptr : shared_buffer_of(display_buffer));
}

void clear_video_window() {
  if (x_display.video_window) XClearWindow(ui.display, x_display.video_window);
}

void blank_video_area(int mode_in_force) {
  if (!x_display.video_window) return;
  Display* d = ui.display;
  // The video GC always matches the window's depth (the full-colour window
  // may be deeper than the root); its drawing colour is restored afterwards.
  XSetForeground(d, x_display.video_gc, ui.plane_pixel);
  XFillRectangle(d, x_display.video_window, x_display.video_gc, 0, 0, video_width(),
                 video_height());
  const bool bitmap = dither_is_bitmap(mode_in_force);
  XSetForeground(d, x_display.video_gc, bitmap ? x_display.white_pixel : ui.foreground_pixel);
  XFlush(d);
}
