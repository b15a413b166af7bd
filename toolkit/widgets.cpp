#include "toolkit/widgets.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "toolkit/ui_context.h"
#include "toolkit/utf8.h"

void (*program_exit)(int status) = nullptr;

namespace {

// One-pixel checkerboard and the two-pixel checkerboard of the grey-out.
const unsigned char cboard50_bits[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
const unsigned char grey_bits[8] = {0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC};

constexpr int BUTTON_BEVEL = 3;
constexpr int RADIO_LABEL_GAP = 19;  // label x relative to the image

// The four radio images shared by every group, painted once with the colours
// of the first radio button ever made.
enum RadioImage { RI_SELECTED, RI_SELECTED_ARMED, RI_UNSELECTED, RI_UNSELECTED_ARMED, RI_COUNT };
Pixmap radio_images[RI_COUNT];
bool radio_images_made = false;

// Makes the stipple on first use if start-up has not done so, so greying does not depend on an
// earlier create_grey_stipple.
Pixmap grey_pixmap(Window window) {
  if (!ui.grey_stipple) create_grey_stipple(window);
  return ui.grey_stipple;
}

}  // namespace

const char* const regular_font_name = "-*-helvetica-medium-r-*-*-12-*";
const char* const bold_font_name = "-*-helvetica-bold-r-*-*-12-*";
const char* const regular_font_set_names =
    "-*-helvetica-medium-r-normal--12-*,-misc-fixed-medium-r-normal--13-*,"
    "-*-*-medium-r-normal--1?-*";
const char* const bold_font_set_names =
    "-*-helvetica-bold-r-normal--12-*,-misc-fixed-bold-r-normal--13-*,"
    "-*-*-bold-r-normal--1?-*,-*-*-medium-r-normal--1?-*";

namespace {

XFontSet regular_set = nullptr;
XFontSet bold_set = nullptr;
Display* sets_display = nullptr;  // the connection the sets belong to

XFontSet make_font_set(const char* base_names) {
  char** missing = nullptr;
  int missing_count = 0;
  char* default_string = nullptr;
  XFontSet set = XCreateFontSet(ui.display, base_names, &missing, &missing_count, &default_string);
  if (missing) XFreeStringList(missing);
  if (set && missing_count > 0) {
    XFreeFontSet(ui.display, set);
    set = nullptr;
  }
  return set;
}

// A font set has the charsets of the locale it is made in; the programs
// otherwise keep the C locale.
void load_font_sets() {
  if (sets_display == ui.display) return;
  sets_display = ui.display;
  regular_set = bold_set = nullptr;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (!std::setlocale(LC_CTYPE, name)) continue;
    if (XSupportsLocale()) {
      regular_set = make_font_set(regular_font_set_names);
      if (regular_set) bold_set = make_font_set(bold_font_set_names);
    }
    break;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

XFontSet current_set() { return ui.current_font == ui.bold_font ? bold_set : regular_set; }

}  // namespace

void load_interface_fonts() {
  ui.regular_font = XLoadQueryFont(ui.display, regular_font_name);
  if (ui.regular_font) ui.bold_font = XLoadQueryFont(ui.display, bold_font_name);
  if (!ui.regular_font || !ui.bold_font) {
    char message[256];
    std::snprintf(message, sizeof message, "couldn't open the following fonts:\n\t %s \n\t %s",
                  regular_font_name, bold_font_name);
    fatal_error(message);
  }
  load_font_sets();
  use_regular_font();
}

// The GC's font and ui.current_font must change together: text_width measures with the second,
// while XDrawString draws with the first.
void use_bold_font() {
  XSetFont(ui.display, ui.gc, ui.bold_font->fid);
  ui.current_font = ui.bold_font;
}

void use_regular_font() {
  XSetFont(ui.display, ui.gc, ui.regular_font->fid);
  ui.current_font = ui.regular_font;
}

bool font_set_in_use() { return current_set() != nullptr; }

int text_width(const char* text) { return text_width(text, static_cast<int>(std::strlen(text))); }

int text_width(const char* text, int length) {
  if (is_ascii(text, static_cast<std::size_t>(length)))
    return XTextWidth(ui.current_font, text, length);
  const std::string shown = valid_utf8(std::string(text, static_cast<std::size_t>(length)));
  if (XFontSet set = current_set())
    return Xutf8TextEscapement(set, shown.data(), static_cast<int>(shown.size()));
  const std::string latin = latin1_text(shown);
  return XTextWidth(ui.current_font, latin.data(), static_cast<int>(latin.size()));
}

void draw_string(Drawable drawable, int x, int baseline, const char* text, int length) {
  if (is_ascii(text, static_cast<std::size_t>(length))) {
    XDrawString(ui.display, drawable, ui.gc, x, baseline, text, length);
    return;
  }
  const std::string shown = valid_utf8(std::string(text, static_cast<std::size_t>(length)));
  if (XFontSet set = current_set()) {
    Xutf8DrawString(ui.display, drawable, set, ui.gc, x, baseline, shown.data(),
                    static_cast<int>(shown.size()));
    XSetFont(ui.display, ui.gc, ui.current_font->fid);  // the set leaves its last font
    return;
  }
  const std::string latin = latin1_text(shown);
  XDrawString(ui.display, drawable, ui.gc, x, baseline, latin.data(),
              static_cast<int>(latin.size()));
}

void draw_string(Drawable drawable, int x, int baseline, const std::string& text) {
  draw_string(drawable, x, baseline, text.data(), static_cast<int>(text.size()));
}

// The message is written before the exit hook runs. The std::exit after it keeps the noreturn
// promise when the hook is unset or comes back.
void fatal_error(const char* message) {
  std::fprintf(stderr, "%s: %s\n", ui.program_name, message);
  if (program_exit) program_exit(-1);
  std::exit(-1);
}

bool unpaced_delays = false;

void interface_delay(const InterfaceDelay& delay) {
  if (unpaced_delays)
    busy_wait(delay.busy_units);
  else
    pause_milliseconds(delay.milliseconds);
}

void busy_wait(int n) {
  // The counter is volatile so that the compiler keeps every iteration.
  for (int unit = 0; unit < n; unit++) {
    // Counting from 499 down to 0 inclusive gives 500 steps a unit, so the 120 units of
    // BUTTON_PRESS_DELAY make 60000.
    volatile int counter = 499;
    while (counter >= 0) counter = counter - 1;
  }
}

void create_grey_stipple(Window window) {
  if (ui.grey_stipple) return;
  // The window only tells the server which screen the bitmap is for; the stipple then serves every
  // window on that screen.
  ui.grey_stipple = XCreateBitmapFromData(ui.display, window,
                                          reinterpret_cast<const char*>(grey_bits), 8, 8);
}

void grey_out(Window window, int x, int y, int width, int height, unsigned long colour) {
  // FillStippled paints only where the stipple has a set bit, so half of the pixels take `colour`
  // and the rest keep what was drawn. The widget must therefore be drawn before it is greyed.
  XSetStipple(ui.display, ui.gc, grey_pixmap(window));
  XSetFillStyle(ui.display, ui.gc, FillStippled);
  XSetForeground(ui.display, ui.gc, colour);
  XFillRectangle(ui.display, window, ui.gc, x, y, width, height);
  XSetFillStyle(ui.display, ui.gc, FillSolid);
}

// The frame covers x to x + w and y to y + h inclusive, one pixel more than w and h, growing
// inwards by one ring for each i. The left and top lines are drawn first, then the right and
// bottom lines in the other colour.
void draw_relief(Window window, int x, int y, int w, int h, bool sunken, int n,
                 unsigned long highlight, unsigned long lowlight, unsigned long face) {
  if (!ui.relief) return;
  Display* d = ui.display;
  GC gc = ui.gc;
  XSetForeground(d, gc, sunken ? lowlight : highlight);
  for (int i = 0; i < n; i++) {
    XDrawLine(d, window, gc, x + i, y + h - i, x + i, y + i);
    XDrawLine(d, window, gc, x + i, y + i, x + w - i, y + i);
  }
  XSetForeground(d, gc, sunken ? highlight : lowlight);
  for (int i = 0; i < n; i++) {
    // Starting at i + 1 leaves the bottom left corner of the ring untouched, and the right line
    // likewise stops one pixel short of the top right corner.
    XDrawLine(d, window, gc, x + i + 1, y + h - i, x + w - i, y + h - i);
    XDrawLine(d, window, gc, x + w - i, y + h - i, x + w - i, y + i + 1);
  }
  XSetForeground(d, gc, face);
  for (int i = 0; i < n; i++) {
    // The two corners where light and dark meet belong to neither side and are set to the face
    // colour.
    XDrawPoint(d, window, gc, x + i, y + h - i);
    XDrawPoint(d, window, gc, x + w - i, y + i);
  }
}

// ---- push buttons ----

void init_button(PBUTT* b, Window window, int x, int y, int width, int height,
                 const char* label, unsigned long text_colour, unsigned long face_colour,
                 unsigned long highlight, unsigned long lowlight) {
  // The bitmap is made on ui.root, so the root must be known before the first button is
  // initialised. Nothing is drawn here; latching, an icon or bold text are switched on in the
  // record afterwards.
  if (!ui.cboard50) {
    ui.cboard50 = XCreateBitmapFromData(ui.display, ui.root,
                                        reinterpret_cast<const char*>(cboard50_bits), 8, 8);
    if (!ui.cboard50) fatal_error("Unable to create cboard50 bitmap\n");
  }
  b->window = window;
  b->x = x;
  b->y = y;
  b->width = width;
  b->height = height;
  b->pressed = 0;
  b->sensitive = 1;
  b->latched = 0;
  b->text_colour = text_colour;
  b->face_colour = face_colour;
  b->highlight_colour = highlight;
  b->lowlight_colour = lowlight;
  b->label = label;
  b->icon = 0;
  b->icon_width = 0;
  b->icon_height = 0;
  b->bold = 0;
  b->bevel = BUTTON_BEVEL;
}

void set_button_sensitive(PBUTT* b, int flag) {
  if (b->sensitive == flag) return;
  b->sensitive = flag;
  draw_button(b);
}

void set_button_bold(PBUTT* b, int flag) { b->bold = flag; }

void draw_button(PBUTT* b) {
  Display* d = ui.display;
  GC gc = ui.gc;
  Window win = b->window;
  // An insensitive button is never shown pressed, and the state itself is cleared, not just its
  // look.
  if (!b->sensitive) b->pressed = 0;
  const int x = b->x, y = b->y, w = b->width, h = b->height;
  int bevel = b->bevel;
  // In the flat look a pressed button has a bevel one pixel narrower, 3 becoming 2, so its face
  // grows outwards. The relief branch uses the full b->bevel instead.
  if (b->pressed && bevel > 0) bevel--;

  if (ui.relief) {
    XSetForeground(d, gc, b->face_colour);
    XFillRectangle(d, win, gc, x + 1, y + 1, w - 1, h - 1);
    // The frame spans x + 1 to x + w - 1, just inside the outline. When pressed, the second
    // rectangle below covers its outermost ring, so the outline looks two pixels thick.
    draw_relief(win, x + 1, y + 1, w - 2, h - 2, false, b->bevel, b->highlight_colour,
                b->lowlight_colour, b->face_colour);
    XSetForeground(d, gc, b->text_colour);
    XDrawRectangle(d, win, gc, x, y, w, h);
    if (b->pressed) XDrawRectangle(d, win, gc, x + 1, y + 1, w - 2, h - 2);
  } else {
    XSetForeground(d, gc, b->face_colour);
    XFillRectangle(d, win, gc, x, y, w, h);
    XSetForeground(d, gc, b->text_colour);
    XDrawRectangle(d, win, gc, x, y, w, h);

    // The shadow: a stippled band along the bottom and right inner edges.
    XPoint shadow[7] = {
        {short(x), short(y + h)},         {short(x + bevel), short(y + h - bevel)},
        {short(x + w - bevel), short(y + h - bevel)}, {short(x + w - bevel), short(y + bevel)},
        {short(x + w), short(y)},         {short(x + w), short(y + h)},
        {short(x), short(y + h)}};
    // The foreground is still the text colour. Only the set bits of the checkerboard are painted,
    // so the face shows between them and the band looks half dark. The band is L-shaped, hence
    // Nonconvex: for a 40x20 button at 0,0 with bevel 3 it runs (0,20), (3,17), (37,17), (37,3),
    // (40,0), (40,20).
    XSetStipple(d, gc, ui.cboard50);
    XSetFillStyle(d, gc, FillStippled);
    XFillPolygon(d, win, gc, shadow, 7, Nonconvex, CoordModeOrigin);
    XSetFillStyle(d, gc, FillSolid);

    XPoint face[5] = {{short(x + bevel), short(y + bevel)},
                      {short(x + bevel), short(y + h - bevel)},
                      {short(x + w - bevel), short(y + h - bevel)},
                      {short(x + w - bevel), short(y + bevel)},
                      {short(x + bevel), short(y + bevel)}};
    XDrawLines(d, win, gc, face, 5, CoordModeOrigin);
    XDrawLine(d, win, gc, x + 1, y + 1, x + bevel, y + bevel);
    XDrawLine(d, win, gc, x + 1, y + h - 1, x + bevel, y + h - bevel);
    XDrawLine(d, win, gc, x + w - 1, y + h - 1, x + w - bevel, y + h - bevel);
    XDrawLine(d, win, gc, x + w - 1, y + 1, x + w - bevel, y + bevel);
    if (b->pressed) {
      XDrawRectangle(d, win, gc, x + 2, y + 2, w - 4, h - 4);
      XDrawRectangle(d, win, gc, x + 1, y + 1, w - 2, h - 2);
    }
  }

  XSetForeground(d, gc, b->text_colour);
  if (b->icon) {
    // The outline spans w + 1 pixels, which the - 1 allows for: with w = 40 and an icon 15 wide,
    // px is (40 - 14) / 2 = 13, leaving 13 pixels free on each side.
    int px = x + (w - (b->icon_width - 1)) / 2;
    int py = y + (h - (b->icon_height - 1)) / 2;
    // XCopyPlane paints the icon's 0 bits in the GC's background, so that must be the face colour
    // for the icon to blend in. The background keeps this value afterwards.
    XSetBackground(d, gc, b->face_colour);
    XCopyPlane(d, b->icon, win, gc, 0, 0, b->icon_width, b->icon_height, px, py, 1);
    if (!b->sensitive) grey_out(win, px, py, b->icon_width, b->icon_height, b->face_colour);
  } else if (b->label) {
    const int length = static_cast<int>(std::strlen(b->label));
    XFontStruct* regular = ui.regular_font;
    int tw = XTextWidth(regular, b->label, length);
    int tx = x + w / 2 - tw / 2;
    // XDrawString takes the baseline, not the top. With ascent 11, descent 3 and h = 20, the
    // text's top is at 10 - 7 = 3 and its baseline at 14 below y.
    int ty = y + h / 2 - (regular->ascent + regular->descent) / 2 + regular->ascent;
    if (b->bold) use_bold_font();
    if (b->sensitive) {
      XDrawString(d, win, gc, tx, ty, b->label, length);
    } else {
      // An insensitive label is drawn through the stipple, so only part of each letter appears; an
      // icon is drawn whole and then stippled over.
      XSetStipple(d, gc, grey_pixmap(win));
      XSetFillStyle(d, gc, FillStippled);
      XDrawString(d, win, gc, tx, ty, b->label, length);
      XSetFillStyle(d, gc, FillSolid);
    }
    if (b->bold) use_regular_font();
  }
}

bool button1_down_at(Window w, int* x, int* y) {
  Window root, child;
  int root_x, root_y;
  unsigned int mask;
  if (!unpaced_delays) pause_milliseconds(PRESS_POLL_MS);
  // XQueryPointer also returns False when the pointer has moved to another screen; the trackers
  // then stop just as they do on a release.
  if (!XQueryPointer(ui.display, w, &root, &child, &root_x, &root_y, x, y, &mask)) return false;
  return (mask & Button1Mask) != 0;
}

int track_button_press(PBUTT* b) {
  if (!b->sensitive) return 0;
  Display* d = ui.display;
  // Tracking works against the state before the press, so it serves latched buttons too. A latched
  // button that is already down shows released while held, and stays so if let go inside; let go
  // outside, it returns to down.
  const int old = b->pressed;
  b->pressed = !old;
  draw_button(b);
  // Without the flush the drawing could sit in Xlib's buffer through the delay and the pressed
  // look would appear late.
  XFlush(d);
  interface_delay(BUTTON_PRESS_DELAY);

  int px, py;
  while (button1_down_at(b->window, &px, &py)) {
    // Both edges count as inside, matching the outline, which is drawn from x to x + width.
    bool inside = b->x <= px && px <= b->x + b->width && b->y <= py && py <= b->y + b->height;
    if (b->pressed == old && inside) {
      b->pressed = !old;
      draw_button(b);
      XFlush(d);
    } else if (b->pressed != old && !inside) {
      b->pressed = old;
      draw_button(b);
      XFlush(d);
    }
  }

  // The result rests on the last look made while the button was still down, as the look that finds
  // it up ends the loop before its position is compared. It must be taken before the next step,
  // which clears the pressed state of an unlatched button.
  int result = b->pressed != old ? 1 : 0;
  if (b->pressed && !b->latched) {
    b->pressed = 0;
    draw_button(b);
    XFlush(d);
  }
  return result;
}

// ---- radio buttons ----

namespace {

// The eight 15x15 masks, drawn from squared distances to the centre (7, 7).
enum RadioMask {
  RM_THIN_RING,     // the circle outline, one pixel wide
  RM_THICK_RING,    // the outline three pixels wide (armed look)
  RM_UPPER_ARC,     // inner arc, upper left
  RM_LOWER_ARC,     // inner arc, lower right
  RM_UPPER_FLECK,   // small highlight fleck on the ball
  RM_LOWER_FLECK,   // small shadow fleck on the ball
  RM_BALL,          // the inner disc without the flecks
  RM_DOT,           // a disc 7 pixels across (flat look)
  RM_COUNT
};

// Squared distances split the image into separate bands: up to 20 the ball, 21 to 42 the arcs, 43
// to 53 the thin ring. Pixel (0,7) gives 49 and is on the ring; (1,7) gives 36 and is in the upper
// arc. Pixels with x + y = 14, such as (3,11), belong to neither arc and keep the face colour.
bool in_radio_mask(int mask, int x, int y) {
  const int dx = x - 7, dy = y - 7, d2 = dx * dx + dy * dy;
  const bool upper_fleck = (x == 4 && y == 4) || (x == 5 && y == 4) || (x == 4 && y == 5);
  const bool lower_fleck = (x == 10 && y == 10) || (x == 9 && y == 10) || (x == 10 && y == 9);
  switch (mask) {
    case RM_THIN_RING: return d2 > 42 && d2 <= 53;
    case RM_THICK_RING: return d2 > 20 && d2 <= 53;
    case RM_UPPER_ARC: return d2 > 20 && d2 <= 42 && x + y < 14;
    case RM_LOWER_ARC: return d2 > 20 && d2 <= 42 && x + y > 14;
    case RM_UPPER_FLECK: return upper_fleck;
    case RM_LOWER_FLECK: return lower_fleck;
    case RM_BALL: return d2 <= 20 && !upper_fleck && !lower_fleck;
    case RM_DOT: return d2 <= 12;
  }
  return false;
}

void make_radio_images(const RBUTT* first) {
  Display* d = ui.display;
  GC gc = ui.gc;
  Pixmap masks[RM_COUNT];
  for (int m = 0; m < RM_COUNT; m++) {
    unsigned char bits[RADIO_SIZE * 2] = {};  // two bytes per row, LSB leftmost
    // A row of 15 pixels takes two bytes: pixel (10,3) is bit 2 of byte 3 * 2 + 1 = 7.
    for (int y = 0; y < RADIO_SIZE; y++)
      for (int x = 0; x < RADIO_SIZE; x++)
        if (in_radio_mask(m, x, y)) bits[y * 2 + x / 8] |= static_cast<unsigned char>(1u << (x % 8));
    masks[m] = XCreateBitmapFromData(d, ui.root, reinterpret_cast<const char*>(bits), RADIO_SIZE,
                                     RADIO_SIZE);
    if (!masks[m]) fatal_error("unable to create radio-button pixmaps");
  }
  for (Pixmap& image : radio_images) {
    // The depth must equal that of the windows drawn into, because XCopyArea accepts only equal
    // depths. A new pixmap has undefined contents, so it is filled with the face colour, which
    // also shows wherever no mask paints.
    image = XCreatePixmap(d, ui.root, RADIO_SIZE, RADIO_SIZE, ui.depth);
    if (!image) fatal_error("unable to create radio-button pixmaps");
    XSetForeground(d, gc, first->face_colour);
    XFillRectangle(d, image, gc, 0, 0, RADIO_SIZE, RADIO_SIZE);
  }

  XSetFillStyle(d, gc, FillStippled);
  // Each layer uses its mask as the stipple of a full-size fill, so only the mask's pixels change
  // colour. Mask and image are both 15x15 with the same origin, so they line up without setting a
  // stipple origin.
  auto paint = [&](int image, int mask, unsigned long colour) {
    XSetStipple(d, gc, masks[mask]);
    XSetForeground(d, gc, colour);
    XFillRectangle(d, radio_images[image], gc, 0, 0, RADIO_SIZE, RADIO_SIZE);
  };
  const unsigned long text = first->text_colour, face = first->face_colour;
  const unsigned long high = first->highlight_colour, low = first->lowlight_colour;
  for (int image = 0; image < RI_COUNT; image++) {
    const bool selected = image == RI_SELECTED || image == RI_SELECTED_ARMED;
    const bool armed = image == RI_SELECTED_ARMED || image == RI_UNSELECTED_ARMED;
    if (ui.relief) {
      paint(image, RM_UPPER_ARC, selected ? text : high);
      paint(image, RM_BALL, selected ? low : face);
      paint(image, RM_LOWER_ARC, selected ? face : low);
      paint(image, RM_UPPER_FLECK, selected ? face : high);
      paint(image, RM_LOWER_FLECK, selected ? text : low);
    } else if (selected) {
      paint(image, RM_DOT, text);
    }
    // The ring goes on last. The thick one covers distances 21 to 53 and so hides both arcs,
    // leaving only the ball or dot visible inside an armed image.
    paint(image, armed ? RM_THICK_RING : RM_THIN_RING, text);
  }
  XSetFillStyle(d, gc, FillSolid);
  // The GC may still refer to the last mask; that is harmless to later drawing because each
  // stippled fill here sets its own stipple first.
  for (Pixmap mask : masks) XFreePixmap(d, mask);
  radio_images_made = true;
}

// Positions count from 0 in list order. A negative n or one past the end gives nullptr, which the
// callers take as nothing to do; this also lets select_radio pass on the -1 of selected_radio.
RBUTT* radio_nth(RBUTT* group, int n) {
  if (n < 0) return nullptr;
  for (RBUTT* b = group; b; b = b->next, n--)
    if (n == 0) return b;
  return nullptr;
}

}  // namespace

RBUTT* add_radio_button(RBUTT* group, Window window, int x, int y, const char* label,
                        unsigned long text_colour, unsigned long face_colour,
                        unsigned long highlight, unsigned long lowlight) {
  // malloc leaves the record uninitialised, so every field must be set below, including any added
  // later. free_radio_group releases it with std::free to match.
  RBUTT* b = static_cast<RBUTT*>(std::malloc(sizeof(RBUTT)));
  if (!b) fatal_error("couldn't malloc RBUTT");
  b->window = window;
  b->x = x;
  b->y = y;
  b->label = label;
  // The first button of a group starts selected and later ones do not, so a group begins with
  // exactly one selection; select_radio then only moves it.
  b->selected = group == nullptr;
  b->sensitive = 1;
  b->next = nullptr;
  b->text_colour = text_colour;
  b->face_colour = face_colour;
  b->highlight_colour = highlight;
  b->lowlight_colour = lowlight;
  // Must follow the colour assignments above, since the images are painted from this record.
  if (!radio_images_made) make_radio_images(b);
  if (group) {
    // Appending at the end keeps positions equal to the order of creation, and buttons already
    // added never change theirs.
    RBUTT* last = group;
    while (last->next) last = last->next;
    last->next = b;
  }
  return b;
}

void free_radio_group(RBUTT* group) {
  while (group) {
    // The link is read before the record holding it is freed.
    RBUTT* next = group->next;
    std::free(group);
    group = next;
  }
}

void release_radio_images() {
  if (!radio_images_made) return;
  for (Pixmap& image : radio_images) {
    XFreePixmap(ui.display, image);
    image = 0;
  }
  radio_images_made = false;
}

void draw_radio_group(RBUTT* group, int n) {
  if (n < 0) {
    for (RBUTT* b = group; b; b = b->next) draw_radio(b, false);
  } else if (RBUTT* b = radio_nth(group, n)) {
    draw_radio(b, false);
  }
}

void draw_radio(RBUTT* b, bool armed) {
  Display* d = ui.display;
  GC gc = ui.gc;
  XSetForeground(d, gc, b->text_colour);
  const int image = b->selected ? (armed ? RI_SELECTED_ARMED : RI_SELECTED)
                                : (armed ? RI_UNSELECTED_ARMED : RI_UNSELECTED);
  XCopyArea(d, radio_images[image], b->window, gc, 0, 0, RADIO_SIZE, RADIO_SIZE, b->x, b->y);
  const int ascent = ui.current_font->ascent, descent = ui.current_font->descent;
  // The label is centred on the image's middle row, y + 7. With ascent 11 and descent 3, top
  // equals y and the baseline is y + 11. The current font is used both here and in text_width, so
  // the greyed area fits the drawn label.
  const int top = b->y + 7 - (ascent + descent) / 2;
  const int length = static_cast<int>(std::strlen(b->label));
  XDrawString(d, b->window, gc, b->x + RADIO_LABEL_GAP, top + ascent, b->label, length);
  // Greying lies over the finished drawing. When the button becomes sensitive again, a plain
  // redraw restores it: the image copy is opaque and the letters are painted again in full.
  if (!b->sensitive) {
    grey_out(b->window, b->x, b->y, RADIO_SIZE, RADIO_SIZE, b->face_colour);
    grey_out(b->window, b->x + RADIO_LABEL_GAP, top, text_width(b->label), ascent + descent,
             b->face_colour);
  }
}

void select_radio(RBUTT* group, int n) {
  RBUTT* old = radio_nth(group, selected_radio(group));
  RBUTT* chosen = radio_nth(group, n);
  // Both a present selection and a valid target are needed, so a bad n never leaves the group
  // without a selection. Choosing the selected button again draws nothing. Sensitivity is not
  // checked here but in track_radio_press.
  if (!old || !chosen || old == chosen) return;
  old->selected = 0;
  chosen->selected = 1;
  draw_radio(old, false);
  draw_radio(chosen, false);
}

int selected_radio(RBUTT* group) {
  int n = 0;
  for (RBUTT* b = group; b; b = b->next, n++)
    if (b->selected) return n;
  return -1;
}

void set_radio_sensitive(RBUTT* group, int n, int flag) {
  RBUTT* b = radio_nth(group, n);
  if (!b || b->sensitive == flag) return;
  b->sensitive = flag;
  draw_radio(b, false);
}

// Only the image counts, not the label. A button at x = 10 is hit from 10 to 25 inclusive.
// Insensitive buttons are reported too, and where squares touch, the earlier button in the list
// wins.
int radio_at(RBUTT* group, int x, int y) {
  int n = 0;
  for (RBUTT* b = group; b; b = b->next, n++)
    if (b->x <= x && x <= b->x + RADIO_SIZE && b->y <= y && y <= b->y + RADIO_SIZE) return n;
  return -1;
}

int track_radio_press(RBUTT* group, int n) {
  RBUTT* b = radio_nth(group, n);
  if (!b || !b->sensitive) return 0;
  Display* d = ui.display;
  bool armed = true;
  draw_radio(b, true);
  XFlush(d);
  interface_delay(RADIO_PRESS_DELAY);

  int px, py;
  while (button1_down_at(b->window, &px, &py)) {
    bool inside = b->x <= px && px <= b->x + RADIO_SIZE && b->y <= py && py <= b->y + RADIO_SIZE;
    // Redraws only when the pointer crosses the edge of the square, not at each look.
    if (inside != armed) {
      armed = inside;
      draw_radio(b, armed);
      XFlush(d);
    }
  }

  int result = 0;
  if (armed) {
    // The unarmed image has to be drawn here, because select_radio returns without drawing when
    // this button was already selected. If the pointer left the square, the loop has already drawn
    // it unarmed and the selection stays.
    draw_radio(b, false);
    // Compared before select_radio moves the selection; afterwards the two would be equal and the
    // result 0.
    result = selected_radio(group) != n ? 1 : 0;
    select_radio(group, n);
  }
  XFlush(d);
  return result;
}
