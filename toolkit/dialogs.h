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
// The toolkit knows no program: it gives the frames, their layouts and the
// modal loop, and each program gives what its dialogs say -- the chooser's
// labels, which of them are offered, the Info values and where the stream's
// values come from (player/dialogs.h, browser/browser_dialogs.h). The
// programs' variants differ in a few fixed ways, collected in DialogStyle:
// each program makes its own style and installs it in `dialog_style` once at
// start-up, before its first dialog.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "toolkit/widgets.h"

struct DialogStyle {
  const char* program_word;  // first word of every title ("vistrel", "reelbox")
  int about_height;          // 210 / 240
  int about_picture_y;       // 20 / 35
  int about_ok_y;            // 180 / 205
  int info_height;           // 210 / 240
  int info_ok_y;             // 175 / 205
  int info_name_limit;       // name shortened to this minus the label width: 200 / 240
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

// The dither chooser: a radio button per label in the given order, positions
// 0 to 6 in the left column and the rest in the right, all sensitive and
// none selected, with Ok and Cancel (the labels are the caller's and outlive
// the dialog). The caller greys and selects through
// dither_dialog_group() before drawing, and after run_dialog reads
// selected_radio(dither_dialog_group()).
Window create_dither_dialog(const std::vector<const char*>& labels);
void draw_dither_dialog();
RBUTT* dither_dialog_group();  // lives until the next chooser is created

// Info: the nine values under their labels (`special` 1: no Size row), and
// the four beside Width, Height, Rate and Stream, asked of `stream` at every
// draw (the programs probe their current file there).
struct InfoStreamValues {
  std::string width, height, rate, stream;
};
struct InfoStreamSource {
  void (*fill)(void* context, InfoStreamValues* values);
  void* context;  // lives until run_dialog returns
};
Window create_info_dialog(int special, const char* path, const char* name, const char* type,
                          const char* mode, const char* links, const char* owner,
                          const char* time, const char* size, InfoStreamSource stream);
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
//
// A character is a UTF-8 sequence or a byte that begins none (see
// toolkit/utf8.h); no cut falls inside a sequence.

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
// The text when it fits `limit` pixels; otherwise its longest beginning of
// whole characters that fits with "..." after it, and the "..." ("..." alone
// when no character fits).
std::string end_with_ellipsis(const std::string& text, int limit);
