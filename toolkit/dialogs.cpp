#include "toolkit/dialogs.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "toolkit/about_picture.h"
#include "toolkit/desktop.h"
#include "toolkit/ui_context.h"
#include "toolkit/utf8.h"

DialogStyle dialog_style = {"", 0, 0, 0, 0, 0, 0, false, false, nullptr, nullptr};

char dialog_title[DIALOG_TITLE_SIZE];
PBUTT ok_button;
PBUTT cancel_button;

namespace {

constexpr int BUTTON_WIDTH = 60, BUTTON_HEIGHT = 19;
constexpr int TITLE_STRIP_HEIGHT = 20;
constexpr int ABOUT_WIDTH = 230;
constexpr int DITHER_WIDTH = 280, DITHER_HEIGHT = 210;
constexpr int INFO_WIDTH = 270;
constexpr int MESSAGE_MAX_WIDTH = 440, MESSAGE_LINE_LIMIT = 410;
constexpr int INFO_LABEL_CHARS = 7;

// The dialog being run: which one, its window and size, and what it shows.
enum DialogKind { DK_NONE, DK_ABOUT, DK_DITHER, DK_INFO, DK_MESSAGE };
struct OpenDialog {
  DialogKind kind = DK_NONE;
  Window window = 0;
  int width = 0, height = 0;
  bool has_cancel = false;
  // Info values, kept because every Expose redraws them.
  int special = 0;
  std::string path, name, type, mode, links, owner, time, size;
  InfoStreamSource stream{nullptr, nullptr};
  // Message lines (line 2 possibly shortened).
  std::string line1, line2;
};
OpenDialog open_dialog;

RBUTT* dither_group = nullptr;
// The program's rows after the file facts in Info.
std::vector<InfoRow> info_rows;
constexpr int INFO_ROW_FIRST_Y = 210, INFO_ROW_STEP = 15;
// Made by the first About dialog and reused by later ones, with the colours and depth in force at
// that time.
Pixmap about_pixmap = 0;

void init_dialog_button(PBUTT* b, Window w, int x, int y, const char* label) {
  init_button(b, w, x, y, BUTTON_WIDTH, BUTTON_HEIGHT, label, ui.foreground_pixel,
              ui.plane_pixel, ui.highlight_pixel, ui.lowlight_pixel);
}

void init_ok(Window w, int x, int y) {
  init_dialog_button(&ok_button, w, x, y, "Ok");
  set_button_bold(&ok_button, 1);
}

// A child of the main window centred on it; `border` is the dialog's own
// border, the centring always uses the setting's.
Window create_dialog_window(DialogKind kind, int width, int height, int border,
                            const char* failure) {
  // With a main window 400 wide and a border of 1, a dialog of 230 gets x = (400 - 232) / 2 = 84.
  // In a main window 150 wide x becomes -41, so the dialog is clipped about equally on both sides.
  const int bw = ui.border_width;
  const int x = (ui.main_width - (width + 2 * bw)) / 2;
  const int y = (ui.main_height - (height + 2 * bw)) / 2;
  Window w = XCreateSimpleWindow(ui.display, ui.main_window, x, y, width, height, border,
                                 ui.foreground_pixel, ui.background_pixel);
  if (!w) fatal_error(failure);
  // Key presses are not selected here, so X hands them on to an ancestor window that selects them.
  // That is why run_dialog accepts a KeyPress without comparing its window.
  XSelectInput(ui.display, w, ExposureMask | ButtonPressMask);
  XMapRaised(ui.display, w);
  open_dialog.kind = kind;
  open_dialog.window = w;
  open_dialog.width = width;
  open_dialog.height = height;
  // Cleared for every dialog, so a create function that adds Cancel has to set it after this call.
  open_dialog.has_cancel = false;
  return w;
}

void draw_title_strip() {
  Display* d = ui.display;
  const Window w = open_dialog.window;
  const int dw = open_dialog.width;
  XSetBackground(d, ui.gc, ui.background_pixel);
  XSetForeground(d, ui.gc, ui.plane_pixel);
  XFillRectangle(d, w, ui.gc, 0, 0, dw, TITLE_STRIP_HEIGHT);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  use_bold_font();
  draw_string(w, (dw - text_width(dialog_title)) / 2, 15, dialog_title,
              static_cast<int>(std::strlen(dialog_title)));
  XDrawLine(d, w, ui.gc, 0, TITLE_STRIP_HEIGHT, dw, TITLE_STRIP_HEIGHT);
}

void draw_text(int x, int y, const char* text, int length = -1) {
  if (length < 0) length = static_cast<int>(std::strlen(text));
  draw_string(open_dialog.window, x, y, text, length);
}

void draw_open_dialog() {
  switch (open_dialog.kind) {
    case DK_ABOUT: draw_about_dialog(); break;
    case DK_DITHER: draw_dither_dialog(); break;
    case DK_INFO: draw_info_dialog(); break;
    case DK_MESSAGE: draw_message_dialog(); break;
    case DK_NONE: break;
  }
}

// Both edges count as inside: a button 60 wide at x 145 takes presses from 145 to 205.
bool in_button(const PBUTT& b, int x, int y) {
  return b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height;
}

}  // namespace

// A title longer than the buffer is cut to 63 characters. The casts to unsigned char are needed
// because islower and toupper are undefined for negative values other than EOF.
void make_dialog_title(const char* name) {
  std::snprintf(dialog_title, sizeof dialog_title, "%s %s", dialog_style.program_word, name);
  if (std::islower(static_cast<unsigned char>(dialog_title[0])))
    dialog_title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(dialog_title[0])));
}

// `dialog` must be the window of the latest create call: clicks are compared with it, while
// repainting goes to open_dialog.window. The id is dead once this returns.
int run_dialog(Window dialog) {
  Display* d = ui.display;
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  XSetBackground(d, ui.gc, ui.background_pixel);
  define_window_cursor(ui.main_window, ui.dialog_cursor);
  define_window_cursor(dialog, ui.dialog_cursor);
  // Cancel is tested only in a dialog that shows it (the chooser, the
  // browser's question): the shared record may still name the window of an
  // earlier dialog, which no longer exists.
  const bool test_cancel = open_dialog.has_cancel;
  int result = -1;
  while (result < 0) {
    XEvent event;
    // This takes the events of all the program's windows. Those without a branch below, such as a
    // click in the main window, are dropped, which is what makes the dialog modal.
    XNextEvent(d, &event);
    // Comes before any drawing, because destroying the main window destroys the dialog inside it
    // as well.
    end_if_destroyed(event);
    if (event.type == Expose) {
      if (dialog_style.handle_expose) dialog_style.handle_expose(&event);
      // Without redraw_by_window an Expose of any window repaints the dialog too. The event's
      // count is not looked at, so four exposed areas mean four full repaints, and for Info four
      // probes.
      if (!dialog_style.redraw_by_window || event.xexpose.window == dialog) draw_open_dialog();
    } else if (event.type == ConfigureNotify) {
      if (dialog_style.handle_configure) dialog_style.handle_configure(&event);
    } else if (event.type == KeyPress) {  // Return: Ok; Escape: Cancel, or Ok without one
      // Index 0 asks for the unshifted key, so Shift makes no difference.
      const KeySym key = XLookupKeysym(&event.xkey, 0);
      if (key == XK_Return || key == XK_KP_Enter) result = 0;
      else if (key == XK_Escape) result = test_cancel ? 1 : 0;
    } else if (event.type == ButtonPress && event.xbutton.button == Button1 &&
               event.xbutton.window == dialog) {
      const int x = event.xbutton.x, y = event.xbutton.y;
      if (open_dialog.kind == DK_DITHER) {
        // A press outside the radio buttons gives a negative n. The choice moves only when the
        // tracking call also returns nonzero, and the tests for Ok and Cancel still follow.
        int n = radio_at(dither_group, x, y);
        if (n >= 0 && track_radio_press(dither_group, n)) select_radio(dither_group, n);
      }
      // The position is tested first, so tracking starts only for a press inside the button. When
      // tracking returns zero, result stays -1 and the dialog remains open.
      if (in_button(ok_button, x, y) && track_button_press(&ok_button)) {
        result = 0;
      } else if (test_cancel && in_button(cancel_button, x, y) &&
                 track_button_press(&cancel_button)) {
        result = 1;
      }
    }
  }
  define_window_cursor(ui.main_window, ui.arrow_cursor);
  XDestroyWindow(d, dialog);
  XFlush(d);  // gone before whatever the program does next (a dither change, a delete)
  open_dialog.kind = DK_NONE;
  open_dialog.window = 0;
  return result;
}

// ---- About ----

Window create_about_dialog() {
  make_dialog_title("About");
  // The bitmap is expanded to a pixmap of depth ui.depth, so that draw_about_dialog can use a
  // plain XCopyArea on each repaint.
  if (!about_pixmap)
    about_pixmap = XCreatePixmapFromBitmapData(
        ui.display, ui.main_window,
        reinterpret_cast<char*>(const_cast<unsigned char*>(about_picture_bits())),
        ABOUT_PICTURE_WIDTH, ABOUT_PICTURE_HEIGHT, ui.foreground_pixel, ui.background_pixel,
        ui.depth);
  Window w = create_dialog_window(DK_ABOUT, ABOUT_WIDTH, dialog_style.about_height,
                                  ui.border_width, "can't create about window");
  init_ok(w, 145, dialog_style.about_ok_y);
  return w;
}

void draw_about_dialog() {
  if (about_pixmap)
    XCopyArea(ui.display, about_pixmap, open_dialog.window, ui.gc, 0, 0, ABOUT_PICTURE_WIDTH,
              ABOUT_PICTURE_HEIGHT, 20, dialog_style.about_picture_y);
  draw_title_strip();
  use_regular_font();
  if (dialog_style.about_line) draw_text(20, dialog_style.about_ok_y + 14, dialog_style.about_line);
  draw_button(&ok_button);
}

// ---- dither chooser ----

Window create_dither_dialog(const std::vector<const char*>& labels) {
  make_dialog_title("Dithering");
  Window w = create_dialog_window(DK_DITHER, DITHER_WIDTH, DITHER_HEIGHT, ui.border_width,
                                  "can't create dither window");
  free_radio_group(dither_group);
  dither_group = nullptr;
  for (size_t i = 0; i < labels.size(); i++) {
    const int column = i < 7 ? 0 : 1, row = static_cast<int>(i < 7 ? i : i - 7);
    RBUTT* b = add_radio_button(dither_group, w, column ? 130 : 20, 40 + 18 * row, labels[i],
                                ui.foreground_pixel, ui.background_pixel, ui.highlight_pixel,
                                ui.lowlight_pixel);
    if (!dither_group) dither_group = b;
  }
  init_ok(w, 125, 175);
  init_dialog_button(&cancel_button, w, 195, 175, "Cancel");
  open_dialog.has_cancel = true;
  return w;
}

void draw_dither_dialog() {
  draw_title_strip();
  use_regular_font();
  draw_radio_group(dither_group, -1);
  draw_button(&ok_button);
  draw_button(&cancel_button);
}

RBUTT* dither_dialog_group() { return dither_group; }

// ---- Info ----

Window create_info_dialog(int special, const char* path, const char* name, const char* type,
                          const char* mode, const char* links, const char* owner,
                          const char* time, const char* size, InfoStreamSource stream) {
  make_dialog_title("Info");
  const int height = dialog_style.info_height + INFO_ROW_STEP * static_cast<int>(info_rows.size());
  Window w = create_dialog_window(DK_INFO, INFO_WIDTH, height, ui.border_width,
                                  "can't create info window");
  auto keep = [](const char* s) { return std::string(s ? s : ""); };
  open_dialog.special = special;
  open_dialog.path = keep(path);
  open_dialog.name = keep(name);
  open_dialog.type = keep(type);
  open_dialog.mode = keep(mode);
  open_dialog.links = keep(links);
  open_dialog.owner = keep(owner);
  open_dialog.time = keep(time);
  open_dialog.size = keep(size);
  open_dialog.stream = stream;
  init_ok(w, 185, dialog_style.info_ok_y);
  return w;
}

void set_info_rows(const std::vector<InfoRow>& rows) { info_rows = rows; }

void draw_info_dialog() {
  draw_title_strip();
  struct Label {
    const char* text;
    int x, y;
  } const labels[] = {{"Path:  ", 20, 40},   {"Name:  ", 20, 55},  {"Width:  ", 20, 80},
                      {"Height: ", 150, 80}, {"Rate:   ", 20, 95}, {"Stream: ", 150, 95},
                      {"Type:  ", 20, 120},  {"Mode:  ", 20, 135}, {"Link:  ", 20, 150},
                      {"Owner: ", 20, 165},  {"Time:  ", 20, 180}, {"Size:  ", 20, 195}};
  for (const Label& l : labels) {
    if (l.y == 195 && open_dialog.special) continue;
    const int length = static_cast<int>(std::strlen(l.text));
    draw_text(l.x, l.y, l.text, length < INFO_LABEL_CHARS ? length : INFO_LABEL_CHARS);
  }

  use_regular_font();
  const int L = text_width("Name:  ");
  const int vx = L + 30;
  draw_text(vx, 40, shorten_path_left(open_dialog.path.c_str(), 235 - L).c_str());
  draw_text(vx, 55,
            shorten_text_right(open_dialog.name.c_str(), dialog_style.info_name_limit - L).c_str());

  InfoStreamValues values;
  if (open_dialog.stream.fill) open_dialog.stream.fill(open_dialog.stream.context, &values);
  draw_text(vx, 80, values.width.c_str());
  draw_text(L + 160, 80, values.height.c_str());
  draw_text(vx, 95, values.rate.c_str());
  draw_text(L + 160, 95, values.stream.c_str());
  draw_text(vx, 120, open_dialog.type.c_str());
  draw_text(vx, 135, open_dialog.mode.c_str());
  draw_text(vx, 150, open_dialog.links.c_str());
  draw_text(vx, 165, open_dialog.owner.c_str());
  draw_text(vx, 180, open_dialog.time.c_str());
  if (!open_dialog.special) draw_text(vx, 195, open_dialog.size.c_str());
  for (size_t i = 0; i < info_rows.size(); ++i) {
    const int y = INFO_ROW_FIRST_Y + INFO_ROW_STEP * static_cast<int>(i);
    use_bold_font();
    const std::string& label = info_rows[i].label;
    draw_text(20, y, label.c_str(), static_cast<int>(std::min<size_t>(label.size(), INFO_LABEL_CHARS)));
    use_regular_font();
    draw_text(vx, y, info_rows[i].value.c_str());
  }
  draw_button(&ok_button);
}

// ---- message box ----

int message_dialog_width(const char* line1, const char* line2) {
  int dw = text_width(dialog_title) + 60;
  if (text_width(line1) + 30 > dw) dw = text_width(line1) + 30;
  if (text_width(line2) + 30 > dw) dw = text_width(line2) + 30;
  return dw > MESSAGE_MAX_WIDTH ? MESSAGE_MAX_WIDTH : dw;
}

int message_dialog_border() { return ui.border_width + 2; }

Window create_message_dialog(const char* line1, const char* line2, bool question) {
  const int dw = message_dialog_width(line1, line2);
  std::string second = line2;
  if (dw == MESSAGE_MAX_WIDTH && text_width(line2) > MESSAGE_LINE_LIMIT)
    second = shorten_text_right(line2, MESSAGE_LINE_LIMIT);
  Window w = create_dialog_window(DK_MESSAGE, dw, MESSAGE_DIALOG_HEIGHT, message_dialog_border(),
                                  "can't create dialog window");
  open_dialog.line1 = line1;
  open_dialog.line2 = second;
  if (!dialog_style.cancel_everywhere) {
    init_ok(w, dw - 80, 70);
  } else if (question) {
    init_ok(w, dw - 155, 70);
    init_dialog_button(&cancel_button, w, dw - 85, 70, "Cancel");
    open_dialog.has_cancel = true;
  } else {
    init_ok(w, dw - 85, 70);
  }
  return w;
}

void draw_message_dialog() {
  draw_title_strip();
  use_regular_font();
  draw_text(10, 40, open_dialog.line1.c_str());
  draw_text(10, 60, open_dialog.line2.c_str());
  draw_button(&ok_button);
  if (open_dialog.has_cancel) draw_button(&cancel_button);
}

void show_error(const char* line1, const char* line2) {
  // Set before the window is created, which measures the title.
  make_dialog_title("Error");
  Window w = create_message_dialog(line1, line2);
  draw_message_dialog();
  XBell(ui.display, 0);
  run_dialog(w);
}

int show_question(const char* line1, const char* line2) {
  make_dialog_title("Question");
  Window w = create_message_dialog(line1, line2, true);
  draw_message_dialog();
  return run_dialog(w);
}

// ---- shortening ----

std::string shorten_path_left(const char* text, int limit) {
  if (text_width(text) <= limit) return text;
  const std::string whole = text;
  std::size_t start = 0;
  while (start < whole.size() && text_width(whole.c_str() + start) > limit)
    start = next_character(whole, start);
  // Three more characters make room for the "..."; when they are not there
  // the whole text is gone.
  std::size_t rest = start;
  for (int k = 0; k < 3 && rest < whole.size(); ++k) rest = next_character(whole, rest);
  if (rest == whole.size()) return "...";
  const std::size_t slash = whole.find('/', rest);
  return "..." + whole.substr(slash == std::string::npos ? rest : slash);
}

std::string shorten_text_right(const char* text, int limit) {
  std::string copy = text;
  if (text_width(copy.c_str()) <= limit) return copy;
  while (text_width(copy.c_str()) > limit) {
    const std::size_t count = character_count(copy);
    if (count < 3) return "...";
    copy = first_characters(copy, count - 3);
  }
  return copy + "...";
}

std::string end_with_ellipsis(const std::string& text, int limit) {
  if (text_width(text.c_str()) <= limit) return text;
  std::size_t end = 0;  // the longest prefix that fits with the "..."
  for (std::size_t next = 0; next < text.size();) {
    next = next_character(text, next);
    if (text_width((text.substr(0, next) + "...").c_str()) > limit) break;
    end = next;
  }
  return text.substr(0, end) + "...";
}
