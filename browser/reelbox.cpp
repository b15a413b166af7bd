// reelbox: start-up, the main window and its layout, the event loop, and the
// re-layout after a size change.
#include "browser/browser.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "browser/player_launch.h"
#include "display/dither_mode.h"
#include "toolkit/desktop.h"
#include "browser/browser_dialogs.h"
#include "toolkit/options.h"
#include "toolkit/dialogs.h"
#include "toolkit/event_wait.h"
#include "toolkit/resources.h"
#include "toolkit/top_window.h"
#include "toolkit/ui_context.h"
#include "toolkit/visuals.h"

BrowserState browser;

namespace {

constexpr const char* PROGRAM_WORD = "reelbox";  // resources, titles, messages
constexpr int MIN_WIDTH = 300, MAX_WIDTH = 700;
constexpr int MIN_HEIGHT = 275, MAX_HEIGHT = 700;
constexpr int BUTTON_WIDTH = 60, BUTTON_HEIGHT = 19;
// The longest wait for an event, in milliseconds: the loop sleeps in poll()
// on the connection rather than spinning, and wakes this often to collect
// finished players.
constexpr int POLL_PAUSE_MS = 50;

const char* const button_labels[BB_COUNT] = {"About", "Dither", "Info", "Play", "Delete", "Quit"};
// y of each button below the top of the list (Quit: from the list's bottom).
const int button_offsets[BB_COUNT - 1] = {0, 22, 50, 72, 102};

// The browser's one exit path.
void browser_exit(int status) {
  // This can run before the display is open, as when usage is printed for a help request, hence
  // the checks. The flush is needed because ending the process does not itself send requests still
  // buffered by Xlib.
  if (ui.display) {
    if (ui.main_window) XDestroyWindow(ui.display, ui.main_window);
    XFlush(ui.display);
  }
  std::exit(status);
}

[[noreturn]] void usage_exit() {
  std::fputs(usage_text(browser.base_name).c_str(), stderr);
  browser_exit(-1);
  // Not reached, since browser_exit ends the process, but that function is not declared noreturn
  // and this one is.
  std::exit(-1);
}

// A resource that is absent leaves its setting alone, so the defaults survive. The command line is
// parsed into the same settings afterwards, which is why this must run first.
void read_resources(BrowserSettings& s) {
  const char* v;
  if ((v = get_resource_string(PROGRAM_WORD, "geometry"))) {
    s.geometry = v;
    s.geometry_given = true;
  }
  if ((v = get_resource_string(PROGRAM_WORD, "icongeom"))) s.icon_geometry = v;
  if ((v = get_resource_string(PROGRAM_WORD, "background"))) s.background = v;
  if ((v = get_resource_string(PROGRAM_WORD, "foreground"))) s.foreground = v;
  if ((v = get_resource_string(PROGRAM_WORD, "plane"))) s.plane = v;
  if ((v = get_resource_string(PROGRAM_WORD, "path"))) s.path = v;
  if ((v = get_resource_string(PROGRAM_WORD, "player"))) s.player = v;
  long bw;
  if (get_resource_integer(PROGRAM_WORD, "borderWidth", &bw)) s.border_width = bw;
  if ((v = get_resource_string(PROGRAM_WORD, "highlight"))) s.highlight = v;
  if ((v = get_resource_string(PROGRAM_WORD, "lowlight"))) s.lowlight = v;
  if ((v = get_resource_string(PROGRAM_WORD, "dither"))) s.dither = v;
  bool b;
  if (get_resource_boolean(PROGRAM_WORD, "iconic", &b)) s.iconic = b;
  if (get_resource_boolean(PROGRAM_WORD, "loop", &b)) s.loop = b;
  if (get_resource_boolean(PROGRAM_WORD, "pace", &b)) s.pace = b;
}

void dialog_expose(XEvent* event) { browser_expose(*event); }

// A size change of the main window while a dialog runs: laid out once the
// dialog has ended (the event loop looks after every event it dispatched).
int pending_width = 0, pending_height = 0;
void dialog_configure(XEvent* event) {
  // Configure events of other windows are passed over. Each new size replaces the one before, so a
  // run of resizes during a dialog leads to one layout with the last size.
  if (event->xconfigure.window != ui.main_window) return;
  pending_width = event->xconfigure.width;
  pending_height = event->xconfigure.height;
}

// Whole rows only: a height of 275 with 17-pixel lines gives 198 / 17 = 11. The line height must
// be set before the first call, or this divides by zero.
int rows_for(int height) { return (height - 77) / browser.line_height; }

void init_browser_buttons() {
  int W = ui.main_width;
  for (int b = 0; b < BB_COUNT; ++b) {
    // Quit is placed from the list's lower end and so moves with the row count. It has no slot in
    // button_offsets, so its code must remain the last one before BB_COUNT.
    int y = b == BB_QUIT ? list_y() + list_height() - 18 : list_y() + button_offsets[b];
    init_button(&browser.buttons[b], ui.main_window, W - 67, y, BUTTON_WIDTH, BUTTON_HEIGHT,
                button_labels[b], ui.foreground_pixel, ui.plane_pixel, ui.highlight_pixel,
                ui.lowlight_pixel);
  }
  set_button_bold(&browser.buttons[BB_QUIT], 1);
}

// The list starts with a count of 0 whatever the entry vector holds. Both callers run
// read_directory afterwards to fill it.
void create_list() {
  list_create(&browser.list, ui.main_window, 10, list_y(), ui.main_width - 100, list_height(),
              browser.rows, &browser.entries, 0, ui.foreground_pixel, ui.background_pixel,
              ui.plane_pixel, 1, 0);
}

void map_children() {
  XMapWindow(ui.display, browser.path_window);
  XMapWindow(ui.display, browser.list.window);
  XMapWindow(ui.display, browser.list.scroll.window);
}

// Rebuilds the layout for a new size. The path window and the list are destroyed and made again,
// while the buttons, which belong to the main window, only get new coordinates. The typed name is
// copied first and put back last, so it survives whatever the steps between do to it.
void relayout(int width, int height) {
  std::string typed = browser.typed_name;
  ui.main_width = width;
  ui.main_height = height;
  // The row count must be updated before anything is placed, since list_height() is computed from
  // it and sets both the Quit button's position and the list's size.
  browser.rows = rows_for(height);
  XClearWindow(ui.display, ui.main_window);
  XFlush(ui.display);
  for (PBUTT& b : browser.buttons) b.x = width - 67;
  browser.buttons[BB_QUIT].y = list_y() + list_height() - 18;
  XDestroyWindow(ui.display, browser.path_window);
  create_path_window();
  list_destroy(&browser.list);
  create_list();
  read_directory();
  // The new windows start unmapped and stay invisible until this call.
  map_children();
  set_typed_name(typed);
}

// The keys that act as a button (Return: Play, Delete: Delete, q while no
// name is typed: Quit) or move the selection (a line, or a page of rows),
// scrolling it into view. Every other key edits the typed name.
constexpr int KEY_MOVES = -1;
struct BrowserKey {
  KeySym key;
  int button;  // or KEY_MOVES
  int lines, pages;  // KEY_MOVES: lines + pages * rows
};
// The page keys count in rows, so the step follows the window size: with 12 rows, Page Down moves
// by 0 + 1 * 12.
constexpr BrowserKey browser_keys[] = {
    {XK_Return, BB_PLAY, 0, 0},       {XK_KP_Enter, BB_PLAY, 0, 0},
    {XK_Delete, BB_DELETE, 0, 0},     {XK_KP_Delete, BB_DELETE, 0, 0},
    {XK_Up, KEY_MOVES, -1, 0},        {XK_Down, KEY_MOVES, 1, 0},
    {XK_Page_Up, KEY_MOVES, 0, -1},   {XK_Page_Down, KEY_MOVES, 0, 1},
};

void move_selection(int delta) {
  FileList& list = browser.list;
  if (list.count <= 0) return;
  const int old = list.selection;
  // With nothing selected, a downward move starts at the first entry and an upward one at the
  // last, whatever the size of the step.
  int i = old < 0 ? (delta > 0 ? 0 : list.count - 1) : old + delta;
  // A step past either end stops there: from entry 7 of 10, a page of 12 asks for 19 and lands on
  // 9.
  i = i < 0 ? 0 : i >= list.count ? list.count - 1 : i;
  list.selection = i;
  const std::string& entry = browser.entries.at(i);
  // Keeps the same record as a click on a directory does in list_click.
  if (entry[0] == ENTRY_DIRECTORY) list.clicked_directory = i;
  set_selected_name(entry.substr(1));
  // Scrolls only as far as needed. With top 10 and 12 rows, entry 25 lies below the last visible
  // entry, 21, so the top becomes 25 - 12 + 1 = 14 and entry 25 takes the last row.
  const int top = list.scroll.range.value;
  if (i < top)
    scroll_set_value(&list.scroll, i);
  else if (i >= top + list.rows)
    scroll_set_value(&list.scroll, i - list.rows + 1);
  // Needed when no scrolling took place, as nothing has repainted the rows then. At the end of the
  // list old and new may be the same entry, which must not be drawn twice.
  list_draw_entry(&list, i);
  if (old >= 0 && old != i) list_draw_entry(&list, old);
  XFlush(ui.display);
}

// As a click: an insensitive button only rings the bell.
void press_by_key(int button) {
  if (browser.buttons[button].sensitive)
    run_browser_button(button);
  else
    XBell(ui.display, 0);
}

bool handle_browser_key(KeySym sym) {
  // Once a name is being typed, q matches nothing here or in the table, so the function returns
  // false and dispatch passes the key on as text.
  if (sym == XK_q && browser.typed_name.empty()) {
    press_by_key(BB_QUIT);
    return true;
  }
  for (const BrowserKey& k : browser_keys) {
    if (k.key != sym) continue;
    if (k.button == KEY_MOVES)
      move_selection(k.lines + k.pages * browser.list.rows);
    else
      press_by_key(k.button);
    return true;
  }
  return false;
}

void dispatch(XEvent& ev) {
  Window w = ev.xany.window;
  switch (ev.type) {
    case KeyPress: {
      char buf[128];
      KeySym sym;
      // The count is the number of bytes in buf, which is not null-terminated. It is 0 for keys
      // without text such as Shift, so those neither edit the name nor ring the bell.
      int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
      if (handle_browser_key(sym)) break;
      if (n >= 1 && handle_key(buf[0]) != 0) XBell(ui.display, 0);
      break;
    }
    case ButtonPress:
      if (ev.xbutton.button != Button1) break;
      if (w == ui.main_window) {
        run_browser_button(press_browser_button(ev.xbutton.x, ev.xbutton.y));
      } else if (w == browser.list.window) {
        bool dbl = false, ignored = false;
        int i = list_click(&browser.list, ev.xbutton, &dbl, &ignored);
        // A single click on a directory arrives here as -1 and is still passed on; only ignored
        // clicks are held back.
        if (!ignored) select_entry(i, dbl);
      } else if (w == browser.list.scroll.window) {
        scroll_press(&browser.list.scroll, ev.xbutton.x, ev.xbutton.y);
      } else if (w == browser.path_window) {
        show_ancestor_menu(ev.xbutton.x, ev.xbutton.y);
      }
      break;
    case EnterNotify:
      // The directory is checked when the pointer enters the list, so outside changes show up
      // without a timer.
      if (w == browser.list.window && directory_changed()) read_directory();
      break;
    case Expose:
      browser_expose(ev);
      break;
    case ClientMessage:  // the window manager's close button: as Quit
      if (closing_event(ev, ui.main_window) == CLOSING_DELETE_REQUEST) browser.quit = true;
      break;
    case DestroyNotify:
      end_if_destroyed(ev);
      break;
    case ConfigureNotify:
      // This event also reports moves, and a full rebuild is only worth doing when the size
      // differs.
      if (w == ui.main_window &&
          (ev.xconfigure.width != ui.main_width || ev.xconfigure.height != ui.main_height))
        relayout(ev.xconfigure.width, ev.xconfigure.height);
      break;
    default:
      break;
  }
}

void event_loop() {
  while (!browser.quit) {
    // Collected on every turn, also when no event came, so a finished player does not linger as a
    // zombie while the browser sits idle.
    reap_players();
    if (!wait_for_event(POLL_PAUSE_MS)) continue;
    XEvent ev;
    XNextEvent(ui.display, &ev);
    dispatch(ev);
    // A dialog runs inside dispatch, so a size noted meanwhile is handled once it returns. The
    // values are copied and cleared before the layout starts, and compared because the window may
    // be back at its old size.
    if (pending_width > 0) {
      const int width = pending_width, height = pending_height;
      pending_width = pending_height = 0;
      if (width != ui.main_width || height != ui.main_height) relayout(width, height);
    }
  }
}

}  // namespace

// Depends on the font, so the fonts must be loaded first. Ascent 11 and descent 3 give 59.
int list_y() { return ui.regular_font->ascent + ui.regular_font->descent + 45; }
int list_height() { return browser.rows * browser.line_height; }

void browser_expose(const XEvent& ev) {
  const XExposeEvent& e = ev.xexpose;
  // The main window repaints just the damaged rectangle, so each event of a series counts. The
  // child windows are redrawn whole and therefore wait for the last event, whose count is 0.
  if (e.window == ui.main_window) {
    redraw_path_line(e.x, e.y, e.width, e.height);
    return;
  }
  if (e.count != 0) return;
  if (e.window == browser.list.window) list_redraw(&browser.list);
  else if (e.window == browser.list.scroll.window) scroll_draw(&browser.list.scroll);
  else if (e.window == browser.path_window) redraw_path_window();
}

int path_window_width() { return ui.main_width - 165; }

void create_path_window() {
  browser.path_window = XCreateSimpleWindow(ui.display, ui.main_window, 45, 30,
                                            path_window_width(), browser.line_height, 2,
                                            ui.foreground_pixel, ui.plane_pixel);
  if (!browser.path_window) fatal_error("can't create path window");
  XSelectInput(ui.display, browser.path_window, ExposureMask | ButtonPressMask);
}

int main(int argc, char** argv) {
  BrowserSettings& s = browser.settings;
  browser.base_name = program_base_name(argv[0], "reelbox");
  ui.program_name = browser.base_name.c_str();
  program_exit = browser_exit;
  dialog_style = browser_dialog_style(dialog_expose, dialog_configure);

  // Answered without a display.
  switch (start_request(argc, argv)) {
    case START_VERSION:
      print_version(PROGRAM_WORD);
      return 0;
    case START_HELP:
      usage_exit();
    default:
      break;
  }
  ui.display = XOpenDisplay(prescan_display(argc, argv));
  if (!ui.display) {
    std::fprintf(stderr, "%s: Can't open display\n", argv[0]);
    std::exit(-1);
  }
  // The players started later must not inherit the connection.
  fcntl(ConnectionNumber(ui.display), F_SETFD, FD_CLOEXEC);

  end_when_connection_breaks();
  // No dither word from a resource or an option: full colour on a TrueColor
  // screen, the default word elsewhere.
  const std::string default_dither = s.dither;
  s.dither.clear();
  read_resources(s);
  if (!parse_options(s, argc, argv)) usage_exit();
  if (s.dither.empty())
    s.dither = screen_is_truecolor(ui.display) ? TRUECOLOR_DITHER_WORD : default_dither;
  if (!dither_word_valid(s.dither)) usage_exit();
  unpaced_delays = !s.pace;
  ui.border_width = static_cast<int>(s.border_width);

  if (s.path && chdir(s.path->c_str()) != 0)
    std::fprintf(stderr, "%s: Can't change to directory %s. Using current.\n", argv[0],
                 s.path->c_str());

  take_screen_facts();
  find_virtual_root();
  create_interface_cursors(true);
  allocate_interface_colours(s.foreground.c_str(), s.background.c_str(), s.plane.c_str(),
                             s.highlight.c_str(), s.lowlight.c_str());
  load_interface_fonts();
  browser.line_height = list_line_height();

  int gx, gy;
  unsigned int gw = 0, gh = 0;
  int flags = XParseGeometry(s.geometry.c_str(), &gx, &gy, &gw, &gh);
  int W = (flags & WidthValue) ? static_cast<int>(gw) : MIN_WIDTH;
  int H = (flags & HeightValue) ? static_cast<int>(gh) : MIN_HEIGHT;
  W = W < MIN_WIDTH ? MIN_WIDTH : W > MAX_WIDTH ? MAX_WIDTH : W;
  H = H < MIN_HEIGHT ? MIN_HEIGHT : H > MAX_HEIGHT ? MAX_HEIGHT : H;
  ui.main_width = W;
  ui.main_height = H;
  browser.rows = rows_for(H);

  TopWindowHints hints;
  hints.icon_geometry = s.icon_geometry ? s.icon_geometry->c_str() : nullptr;
  hints.iconic = s.iconic;
  hints.fit_on_screen = !s.geometry_given;  // a given geometry is used as given
  hints.min_width = MIN_WIDTH;
  hints.min_height = MIN_HEIGHT;
  hints.max_width = MAX_WIDTH;
  hints.max_height = MAX_HEIGHT;
  ui.main_window = create_top_window(PROGRAM_WORD, s.geometry.c_str(), W, H, ui.foreground_pixel,
                                     ui.background_pixel, hints);
  if (!ui.main_window) fatal_error("couldn't create window!");
  create_grey_stipple(ui.main_window);
  create_list_icons(ui.main_window);
  XSelectInput(ui.display, ui.main_window,
               KeyPressMask | ButtonPressMask | LeaveWindowMask | ExposureMask |
                   StructureNotifyMask);
  define_window_cursor(ui.main_window, ui.arrow_cursor);

  init_browser_buttons();
  browser.list.last_click_entry = -1;  // no single click yet
  create_path_window();
  create_list();
  set_typed_name("");
  read_directory();
  map_children();
  XMapRaised(ui.display, ui.main_window);

  event_loop();
  XDestroyWindow(ui.display, ui.main_window);
  XFlush(ui.display);
  return 0;
}
