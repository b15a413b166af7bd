#include "browser/file_list.h"

#include "browser/directory_model.h"
#include "browser/pictures.h"
#include "toolkit/dialogs.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

namespace {

// A name starts right of the icon column and ends with "..." short of the
// list's right edge when it is longer.
constexpr int LIST_TEXT_X = 26;
constexpr int LIST_TEXT_MARGIN = 2;

// One-bit icon pixmaps, made once (ICON_* order).
Pixmap list_icons[ICON_COUNT];

void redraw_callback(void* data) { list_redraw(static_cast<FileList*>(data)); }

int top_of(const FileList* list) { return list->scroll.range.value; }

}  // namespace

int list_line_height() {
  return ui.regular_font->ascent + ui.regular_font->descent + 3;
}

// The window only tells the server which screen the pixmaps are for. Their data is copied by the
// call, so the byte vector may go at the end of each turn.
void create_list_icons(Window window) {
  for (int i = 0; i < ICON_COUNT; ++i) {
    std::vector<unsigned char> bits = picture_bits(icon_art[i], ICON_WIDTH, ICON_HEIGHT);
    list_icons[i] = XCreateBitmapFromData(ui.display, window,
                                          reinterpret_cast<char*>(bits.data()), ICON_WIDTH,
                                          ICON_HEIGHT);
  }
}

void list_create(FileList* list, Window parent, int x, int y, int width, int height, int rows,
                 const std::vector<std::string>* entries, int count, unsigned long foreground,
                 unsigned long background, unsigned long plane, int icons, int directories_only) {
  list->x = x;
  list->y = y;
  list->width = width;
  list->height = height;
  list->foreground = foreground;
  list->background = background;
  list->entries = entries;
  list->count = count;
  list->selection = -1;
  list->rows = rows;
  list->icons = icons;
  list->directories_only = directories_only;
  list->window = XCreateSimpleWindow(ui.display, parent, x, y, width, height, 1, foreground,
                                     background);
  if (!list->window) fatal_error("can't create list window!");
  XSelectInput(ui.display, list->window,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                   LeaveWindowMask | Button1MotionMask);
  list->scroll.range.value = 0;
  // The largest value is the top entry that puts the last entry on the last row: 30 entries in 12
  // rows give 18. A page is one row less than the view, so one entry stays in sight. The bar calls
  // redraw_callback while it is being created, so the fields drawing reads must be set above.
  scroll_create(&list->scroll, parent, x + width, y, 1, height, 0, count - rows, 0, rows - 1,
                foreground, plane, redraw_callback, list);
}

void list_destroy(FileList* list) {
  scroll_destroy(&list->scroll);
  if (list->window) XDestroyWindow(ui.display, list->window);
  list->window = 0;
}

// The old selection is dropped because its index may now mean another entry. Setting the range
// ends in the scroll bar's callback, which repaints the list, so the new entries must be in place
// first.
void list_set_entries(FileList* list, const std::vector<std::string>* entries, int count) {
  list->entries = entries;
  list->count = count;
  list->selection = -1;
  scroll_set_range(&list->scroll, 0, count - list->rows, 0, list->rows - 1);
}

void list_draw_entry(FileList* list, int index) {
  int lh = list_line_height();
  int r = index - top_of(list);
  if (r < 0 || r >= list->rows) return;
  bool has_entry = index >= 0 && index < list->count;
  const std::string* entry = has_entry ? &(*list->entries)[index] : nullptr;
  bool inverse = has_entry && index == list->selection &&
                 !(list->icons && list->directories_only && (*entry)[0] != ENTRY_DIRECTORY);
  unsigned long fill = inverse ? list->foreground : list->background;
  unsigned long ink = inverse ? list->background : list->foreground;
  XSetForeground(ui.display, ui.gc, fill);
  XFillRectangle(ui.display, list->window, ui.gc, 0, r * lh, list->width, lh);
  if (has_entry) {
    XSetForeground(ui.display, ui.gc, ink);
    XSetBackground(ui.display, ui.gc, fill);
    int asc = ui.regular_font->ascent, desc = ui.regular_font->descent;
    if (list->icons)
      XCopyPlane(ui.display, list_icons[icon_for_type((*entry)[0])], list->window, ui.gc, 0, 0,
                 ICON_WIDTH, ICON_HEIGHT, 3, r * lh + (asc + desc - 10) / 2, 1);
    draw_string(list->window, LIST_TEXT_X, r * lh + asc + 1,
                end_with_ellipsis(entry->substr(1), list->width - LIST_TEXT_X - LIST_TEXT_MARGIN));
  }
  XSetForeground(ui.display, ui.gc, ui.foreground_pixel);
  XSetBackground(ui.display, ui.gc, ui.background_pixel);
}

void list_redraw(FileList* list) {
  int top = top_of(list);
  for (int i = top; i < top + list->rows; ++i) list_draw_entry(list, i);
}

int list_click(FileList* list, const XButtonEvent& event, bool* double_click, bool* ignored) {
  ClickResult c = classify_click(event.y, list_line_height(), top_of(list), list->count,
                                 list->selection, static_cast<std::uint32_t>(event.time),
                                 list->last_click_time, list->last_click_entry);
  *double_click = c.double_click;
  *ignored = c.ignored;
  // An ignored click returns before the selection or the remembered click is touched.
  if (c.ignored) return -1;
  if (c.double_click) return c.index;
  list->last_click_time = static_cast<std::uint32_t>(event.time);
  list->last_click_entry = c.index;
  if (c.index != list->selection) {
    int old = list->selection;
    // The selection changes before drawing because list_draw_entry compares against it: the new
    // row then comes out inverse and the old one normal.
    list->selection = c.index;
    list_draw_entry(list, c.index);
    if (old >= 0) list_draw_entry(list, old);
    XFlush(ui.display);
  }
  bool directory = (*list->entries)[c.index][0] == ENTRY_DIRECTORY;
  if (directory) {
    list->clicked_directory = c.index;
    return -1;
  }
  return c.index;
}
