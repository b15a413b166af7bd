// Reading and showing the current directory, the "Path:" line and the file
// counter, the selection and the typed name.
#include "browser/browser.h"
#include "toolkit/desktop.h"

#include <unistd.h>

#include <new>

#include "toolkit/dialogs.h"
#include "toolkit/ui_context.h"

namespace {

// Flushed at once, or the busy cursor could wait in Xlib's output buffer while the directory is
// being read.
void show_cursor(Cursor c) {
  define_window_cursor(ui.main_window, c);
  XFlush(ui.display);
}

void update_buttons() {
  int on = !browser.selected_name.empty() || !browser.typed_name.empty();
  for (int b : {BB_INFO, BB_PLAY, BB_DELETE}) set_button_sensitive(&browser.buttons[b], on);
}

}  // namespace

void read_directory() {
  show_cursor(ui.busy_cursor);
  browser.entries.clear();
  browser.path = current_directory_path();
  browser.pieces = split_path_pieces(browser.path);
  browser.dir_name = directory_name(browser.path, browser.pieces);
  redraw_path_window();
  // The window's title names the directory shown.
  set_window_title(ui.main_window, browser.path + " - reelbox");
  bool opened;
  try {
    opened = read_entries(browser.entries, stderr);
  } catch (const std::bad_alloc&) {
    fatal_error("malloc error while reading directory");
  }
  if (!opened) {
    show_cursor(ui.arrow_cursor);
    browser.entries.clear();
    list_set_entries(&browser.list, &browser.entries, 0);
    redraw_path_line(0, 0, ui.main_width, ui.main_height);
    show_error("Unable to open current directory !", "");
    return;
  }
  browser.mtime = modification_time(browser.path, 0);
  sort_entries(browser.entries);
  list_set_entries(&browser.list, &browser.entries, static_cast<int>(browser.entries.size()));
  redraw_path_line(0, 0, ui.main_width, ui.main_height);
  set_selected_name("");
  show_cursor(ui.arrow_cursor);
}

int directory_changed() {
  // The fallback 1 works with the 0 stored by read_directory: if stat failed then and fails now, 1
  // > 0 reports one change, after which 1 > 1 stays quiet. A directory that vanishes after a good
  // read yields 1, below the stored time, and reports nothing.
  std::uint64_t now = modification_time(browser.path, 1);
  if (now > browser.mtime) {
    browser.mtime = now;
    return 1;
  }
  return 0;
}

void set_selected_name(const std::string& name) {
  browser.selected_name = name;
  update_buttons();
}

void set_typed_name(const std::string& text) {
  browser.typed_name = text.substr(0, MAX_TYPED_NAME);
  update_buttons();
}

int handle_key(char c) {
  // Edits a copy, so a refused key leaves the typed name and the buttons as they were.
  std::string typed = browser.typed_name;
  if (apply_typed_key(typed, c) != 0) return -1;
  set_typed_name(typed);
  return 0;
}

void select_entry(int index, bool double_click) {
  FileList& list = browser.list;
  // A negative index means the name comes from list.clicked_directory: that entry is selected
  // without being entered.
  if (index < 0) {
    set_selected_name(list.entries->at(list.clicked_directory).substr(1));
    return;
  }
  const std::string entry = browser.entries.at(index);
  std::string name = entry.substr(1);
  if (entry[0] == ENTRY_DIRECTORY) {
    // The path already ends in "/", so "/usr/" and "video" join to "/usr/video".
    std::string target = browser.path + name;
    if (chdir(target.c_str()) != 0) {
      show_error("Unable to change to directory :", target.c_str());
      set_selected_name("");
      return;
    }
    read_directory();
    return;
  }
  set_selected_name(name);
  // The bare name is enough because the listed directory is also the working directory.
  if (double_click) start_player(name);
}

void redraw_path_line(int x, int y, int width, int height) {
  Display* d = ui.display;
  int W = ui.main_width;
  int asc = ui.regular_font->ascent, desc = ui.regular_font->descent;
  XRectangle clip{static_cast<short>(x), static_cast<short>(y),
                  static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
  XSetClipRectangles(d, ui.gc, 0, 0, &clip, 1, Unsorted);

  XSetForeground(d, ui.gc, ui.background_pixel);
  XFillRectangle(d, ui.main_window, ui.gc, 10, 4, W, asc + desc);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  use_bold_font();
  int label = text_width("Path:");
  XDrawString(d, ui.main_window, ui.gc, 10, asc + 4, "Path:", 5);
  std::string shown = shorten_path_left(browser.path.c_str(), W - (label + 25));
  draw_string(ui.main_window, label + 15, asc + 4, shown);
  use_regular_font();
  XDrawLine(d, ui.main_window, ui.gc, 0, 23, W, 23);

  std::string counter = file_counter_text(static_cast<int>(browser.entries.size()));
  int counter_y = list_y() + list_height();
  XSetForeground(d, ui.gc, ui.background_pixel);
  XFillRectangle(d, ui.main_window, ui.gc, 10, counter_y + 5, W, asc + desc);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  use_bold_font();
  XDrawString(d, ui.main_window, ui.gc, 10, counter_y + asc + 5, counter.c_str(),
              static_cast<int>(counter.size()));
  use_regular_font();

  for (PBUTT& b : browser.buttons) draw_button(&b);
  XSetClipMask(d, ui.gc, None);
}
