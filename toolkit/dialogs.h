// The modal dialogs both programs share -- About, the dither chooser, Info
// and the two-line message box (Error, and the browser's Question) -- and the
// text-shortening helpers.
//
// A dialog is a child window of the program's main window (`ui.main_window`,
// of size `ui.main_width` x `ui.main_height`), centred on it, with a title
// strip. Each is used as create, draw, run_dialog: run_dialog is a modal loop
// that answers exposes (main windows through the program's handler, the
// dialog by redrawing it) and presses on its buttons, and destroys the window
// when Ok (or Cancel) is clicked. Nothing else of the program runs meanwhile.
//
// The programs' variants differ in a few fixed ways, collected in
// DialogStyle; the toolkit knows no program: each program makes its own
// style (player/dialogs.h, browser/browser_dialogs.h) and installs it in
// `dialog_style` once at start-up, before its first dialog.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "probe/file_facts.h"
#include "toolkit/widgets.h"

struct DialogStyle {
  const char* program_word;  // first word of every title ("vistrel", "reelbox")
  int about_height;          // 210 / 240
  int about_picture_y;       // 20 / 35
  int about_ok_y;            // 180 / 205
  int info_height;           // 210 / 240
  int info_ok_y;             // 175 / 205
  int info_name_limit;       // name shortened to this minus the label width: 200 / 240
  bool grey_chooser;         // player: "2 x 2" and "Color" (or all) greyed
  bool cancel_everywhere;    // browser: Cancel tested in every dialog's loop
  bool redraw_by_window;     // browser: the dialog redraws only on its own exposes
  // The program's expose handling of its main windows, called for every
  // Expose that arrives while a dialog runs (may be nullptr).
  void (*handle_expose)(XEvent* event);
  // The browser's: a ConfigureNotify that arrives while a dialog runs (its
  // resizable main window may change size meanwhile), so that the program
  // can lay out again afterwards; nullptr: ignored like other events.
  void (*handle_configure)(XEvent* event);
  // The line About shows under its picture, left of Ok (the program and
  // its version); nullptr: none.
  const char* about_line = nullptr;
};

// The style in force, installed by the program (empty until then).
extern DialogStyle dialog_style;

// ---- shared parts ----

// "<Program word> <name>", first letter upper-cased: "Vistrel About".
constexpr int DIALOG_TITLE_SIZE = 64;
extern char dialog_title[DIALOG_TITLE_SIZE];
void make_dialog_title(const char* name);

// The Ok (bold) and Cancel buttons, 60x19, initialised anew by each dialog.
extern PBUTT ok_button;
extern PBUTT cancel_button;

// The modal loop: 0 for Ok, 1 for Cancel. Destroys the dialog window.
int run_dialog(Window dialog);

// ---- the dialogs ----

// About: the program's picture and Ok.
Window create_about_dialog();
void draw_about_dialog();

// The chooser of the thirteen dither modes, laid out in the word list's order
// (dither_words). `current_mode` is the DitherMode in force (the player greys
// every button in the 2x2 and full-colour modes, else "2 x 2" and "Color");
// the button whose word equals `dither_name` (may be nullptr) is selected and
// made sensitive. After run_dialog the caller reads
// selected_radio(dither_dialog_group()).
Window create_dither_dialog(int current_mode, const char* dither_name);
void draw_dither_dialog();
RBUTT* dither_dialog_group();  // lives until the next chooser is created

// Info: the file facts under their labels. `probe_path` is probed at every
// draw for the width, height, rate and stream rows ("?" when the probe fails).
Window create_info_dialog(int special, const char* path, const char* name, const char* type,
                          const char* mode, const char* links, const char* owner,
                          const char* time, const char* size, const char* probe_path);
Window create_info_dialog(const FileFacts& facts, const char* probe_path);
// Rows the program adds after the file facts' (label, of which the first 7
// characters are drawn in bold, and value), 15 pixels apart from y 210; the
// dialog grows by 15 pixels for each. Set before create_info_dialog, kept
// until the next call.
struct InfoRow {
  std::string label, value;
};
void set_info_rows(const std::vector<InfoRow>& rows);
void draw_info_dialog();

// Two lines under the current title (make_dialog_title first). `question`
// (browser) adds Cancel beside Ok.
Window create_message_dialog(const char* line1, const char* line2, bool question = false);
void draw_message_dialog();
// The message box's width for two lines under the current title, in the
// current font: the title + 60, or a line + 30 when wider, at most 440.
int message_dialog_width(const char* line1, const char* line2);
// The message box's height and its own border (the setting's + 2).
constexpr int MESSAGE_DIALOG_HEIGHT = 105;
int message_dialog_border();

// The Error box: title "Error", the two lines, the bell, Ok.
void show_error(const char* line1, const char* line2);
// The browser's Question box: title "Question", Ok and Cancel; 0 for Ok.
int show_question(const char* line1, const char* line2);

// ---- shortening, in the current font ----

// Drops leading characters until the text fits `limit` pixels, then three
// more, and puts "..." before the rest from its first "/" (whole components
// only). Text that fits is returned as it is; when fewer than four characters
// would remain, "...".
std::string shorten_path_left(const char* text, int limit);
// Cuts three characters at a time from the end while the text is wider than
// `limit`, then appends "..." (the result may exceed the limit by the width
// of "..."). Text that fits is returned as it is; when the cuts would use up
// the text, "...".
std::string shorten_text_right(const char* text, int limit);
