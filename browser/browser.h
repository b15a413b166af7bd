// The browser program's own state and operations.
//
// `browser` is the one process-wide record: the settings of the run, the
// main window's layout, the directory shown, and the two names the buttons
// act on. reelbox.cpp holds start-up, the event loop and the re-layout;
// browser_view.cpp reads and shows the directory and takes keys;
// actions.cpp is what the six buttons and the path window do.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser_options.h"
#include "browser/directory_model.h"
#include "browser/file_list.h"
#include "toolkit/widgets.h"

enum BrowserButton { BB_ABOUT, BB_DITHER, BB_INFO, BB_PLAY, BB_DELETE, BB_QUIT, BB_COUNT };

struct BrowserState {
  // Per run: settings, names, fonts' row height.
  BrowserSettings settings;
  std::string base_name;  // argv[0] after its last "/"
  int line_height = 0;    // regular ascent + descent + 3

  // Layout of the main window (its size is ui.main_width × ui.main_height).
  int rows = 0;  // (H − 77) / line_height
  Window path_window = 0;
  FileList list{};
  PBUTT buttons[BB_COUNT]{};

  // The directory shown, re-read by read_directory.
  std::string path;  // working directory, always ending in "/"
  PathPieces pieces;
  std::string dir_name;         // from piece n − 1 on: shown in the path window
  std::uint64_t mtime = 0;      // when last read; 0 when stat failed
  std::vector<std::string> entries;  // type character + name, sorted

  // What the buttons act on. The selected name is the whole name of the
  // selected entry (never cut, so no button can reach a prefix twin); the
  // typed name holds at most MAX_TYPED_NAME characters.
  std::string selected_name;
  std::string typed_name;

  bool quit = false;  // set when Quit is released
};

extern BrowserState browser;

// Layout values of the main window.
int list_y();
int list_height();

// Directory and key handling (browser_view.cpp).
void read_directory();
int directory_changed();
void set_selected_name(const std::string& name);
void set_typed_name(const std::string& text);
int handle_key(char c);
void select_entry(int index, bool double_click);
void redraw_path_line(int x, int y, int width, int height);

// Buttons and the path window (actions.cpp).
int press_browser_button(int x, int y);
void run_browser_button(int index);
void start_player(const std::string& name);
void delete_selected();
void choose_dither();
void show_browser_info();
void show_ancestor_menu(int x, int y);
void redraw_path_window();
// Creates the path window at (45, 30), W − 165 wide, one row high; the
// ancestor menu has its width. The directory's name, and each ancestor's,
// ends with "..." when it is longer.
int path_window_width();
void create_path_window();

// The main-window exposes of every dialog loop come here.
void browser_expose(const XEvent& event);
