// The toolkit's drawing helpers and widgets. Widgets are plain records drawn
// into an X window they name; they are not windows themselves, and the
// window's owner routes presses and exposes to them. Everything draws with
// the one graphics context `ui.gc` and the fonts and colours of `ui`.
//
// Pressing a widget is followed by polling the pointer (XQueryPointer) until
// button 1 is released; no events are read meanwhile.
#pragma once

#include <X11/Xlib.h>

#include <string>

// The program's exit path; fatal_error ends through it. The player sets it to
// player_exit, the browser to its own. Unset: exit().
extern void (*program_exit)(int status);

// The interface fonts: loading them at start-up, choosing the current one.
// The regular and bold Helvetica 12 fonts; the bold one is not tried when the
// regular fails. Either failing is fatal (fatal_error). The regular font
// becomes the current font.
extern const char* const regular_font_name;
extern const char* const bold_font_name;
// Beside each font a font set for text that is not ASCII, made in a UTF-8
// locale (the locale is put back): the same Helvetica for ISO 8859-1, and for
// the locale's other charsets (ISO 8859-2 to -15, KOI8-R, the JIS, KS and GB
// sets, ISO 10646-1) the first of these base names that has one. A set that
// misses a charset is not used: Xlib would draw that charset's characters
// with another charset's font.
extern const char* const regular_font_set_names;
extern const char* const bold_font_set_names;
void load_interface_fonts();
void use_bold_font();
void use_regular_font();

// Text in the current font. Every text is bytes read as UTF-8 (a file name
// is shown as its bytes say): ASCII is drawn with the font itself
// (XDrawString), any other text with the font's set (Xutf8DrawString), each
// byte that begins no well-formed sequence shown as U+FFFD. Without the font
// set, characters up to U+00FF are drawn with the font and the others as '?'.
// The GC keeps the current font.
int text_width(const char* text);
int text_width(const char* text, int length);
void draw_string(Drawable drawable, int x, int baseline, const char* text, int length);
void draw_string(Drawable drawable, int x, int baseline, const std::string& text);
// Whether the current font draws text other than ASCII through its font set.
bool font_set_in_use();

// Writes "<program name>: <message>\n" to stderr and leaves through
// program_exit with -1.
[[noreturn]] void fatal_error(const char* message);

// 500 counted iterations per unit, n <= 0 none: a delay whose length is the
// processor's. Only the unpaced mode (-nopace) still waits this way.
void busy_wait(int n);

// A delay of the interface: how long it lasts by the clock, and the
// busy_wait units it was in the unpaced mode.
struct InterfaceDelay {
  int milliseconds;
  int busy_units;
};
// Set by -nopace (or the pace resource off): interface delays are busy
// waits again. Process-wide, set once at start-up.
extern bool unpaced_delays;
// Sleeps the delay's milliseconds, or busy-waits its units when unpaced.
// No events are read meanwhile.
void interface_delay(const InterfaceDelay& delay);

// How long a pressed push button shows pressed before its release is
// looked at, and an armed radio button likewise.
constexpr InterfaceDelay BUTTON_PRESS_DELAY = {100, 120};
constexpr InterfaceDelay RADIO_PRESS_DELAY = {60, 75};
// Between two looks at the pointer while a widget tracks a press (clock
// mode only; unpaced, the pointer is queried without a pause).
constexpr int PRESS_POLL_MS = 5;

// Makes the 0x33/0xCC grey-out stipple on the program's main window; once,
// before any widget is drawn (later calls do nothing).
void create_grey_stipple(Window window);

// Stipples the rectangle in `colour` with the grey-out stipple.
void grey_out(Window window, int x, int y, int width, int height, unsigned long colour);

// An n-pixel 3-D frame; nothing when relief is off. Leaves `face` as the GC's
// foreground.
void draw_relief(Window window, int x, int y, int width, int height, bool sunken, int n,
                 unsigned long highlight, unsigned long lowlight, unsigned long face);

// Push button.
struct PBUTT {
  Window window;
  int x, y, width, height;
  int pressed;
  int sensitive;
  int latched;  // a completed click leaves it drawn pressed
  unsigned long text_colour;
  unsigned long face_colour;
  unsigned long highlight_colour;
  unsigned long lowlight_colour;
  const char* label;  // drawn when there is no icon; owned by the caller
  Pixmap icon;        // one-bit, or 0; the owner stores it with its size
  int icon_width, icon_height;
  int bold;   // text label in the bold font
  int bevel;  // bevel width in pixels
};

// The first call also makes `ui.cboard50` (fatal on failure).
void init_button(PBUTT* button, Window window, int x, int y, int width, int height,
                 const char* label, unsigned long text_colour, unsigned long face_colour,
                 unsigned long highlight, unsigned long lowlight);
void set_button_sensitive(PBUTT* button, int flag);  // redraws on change
void set_button_bold(PBUTT* button, int flag);       // no redraw
void draw_button(PBUTT* button);
// 1 for a completed click (released inside), else 0; 0 at once when insensitive.
// The pointer's position in window w; false when it cannot be queried or
// button 1 is up. The press trackers poll it until the button is released;
// each look first pauses PRESS_POLL_MS (unless unpaced), so that holding a
// button down does not keep a processor busy.
bool button1_down_at(Window w, int* x, int* y);

int track_button_press(PBUTT* button);

// Radio button: one record per button; a group is the list from its first.
// The 15x15 image stands at (x, y), the label to its right.
struct RBUTT {
  Window window;
  int x, y;
  const char* label;  // owned by the caller
  int selected;
  int sensitive;
  RBUTT* next;
  unsigned long text_colour;
  unsigned long face_colour;
  unsigned long highlight_colour;
  unsigned long lowlight_colour;
};

constexpr int RADIO_SIZE = 15;

// Appends a new button to `group` (nullptr: the new button is selected and
// starts a new group, which the caller keeps). Not drawn. The very first call
// of the process paints the four shared radio images with its colours.
RBUTT* add_radio_button(RBUTT* group, Window window, int x, int y, const char* label,
                        unsigned long text_colour, unsigned long face_colour,
                        unsigned long highlight, unsigned long lowlight);
// Frees every record of a group (the images stay).
void free_radio_group(RBUTT* group);
// Frees the four shared images, so that the next radio button made paints
// them again with its own colours. The programs keep the images for the
// whole run; a process that sets the toolkit up afresh more than once (a
// test of each look in turn) calls this at each set-up.
void release_radio_images();
void draw_radio_group(RBUTT* group, int n);  // n < 0: all buttons
void draw_radio(RBUTT* button, bool armed);
void select_radio(RBUTT* group, int n);
int selected_radio(RBUTT* group);  // position of the first selected, or -1
void set_radio_sensitive(RBUTT* group, int n, int flag);
int radio_at(RBUTT* group, int x, int y);  // hit on the 15x15 square, edges included; -1
// 1 when the press selected a different button, else 0.
int track_radio_press(RBUTT* group, int n);
