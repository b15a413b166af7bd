// The directory list widget: a child window of the main window showing one
// row per entry (icon and name), the selection drawn inverse, and its scroll
// bar, whose value is the first visible entry. A click is classified by
// classify_click (directory_model.h); double-clicks are two clicks on the
// same entry within DOUBLE_CLICK_MS of server time.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/scroll_bar.h"

struct FileList {
  Window window;
  int x, y, width, height;
  unsigned long foreground, background;
  const std::vector<std::string>* entries;  // type character + name; owned by the browser
  int count;
  int selection;  // −1 for none
  int rows;
  ScrollBar scroll;  // value = index of the first visible entry
  int icons;             // 1: icon and name per row
  int directories_only;  // 0 in the browser
  // The last single click, kept across reads.
  std::uint32_t last_click_time;
  int last_click_entry;  // −1 before the first
  int clicked_directory;
};

// The row height: ascent + descent of the regular font + 3.
int list_line_height();

void list_create(FileList* list, Window parent, int x, int y, int width, int height, int rows,
                 const std::vector<std::string>* entries, int count, unsigned long foreground,
                 unsigned long background, unsigned long plane, int icons, int directories_only);
// Destroys the list's and the scroll bar's windows.
void list_destroy(FileList* list);
void list_set_entries(FileList* list, const std::vector<std::string>* entries, int count);
void list_draw_entry(FileList* list, int index);
void list_redraw(FileList* list);
// An entry index, or −1 after a single click on a directory (whose index is
// kept in clicked_directory) and for an ignored click (*ignored set).
int list_click(FileList* list, const XButtonEvent& event, bool* double_click, bool* ignored);

// The seven list icons, made on the main window at start-up.
void create_list_icons(Window window);
