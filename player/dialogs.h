// The player's side of the shared dialogs: what the About and Info buttons,
// the click into the video and the path line ask of them.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "toolkit/dialogs.h"

// The player's variant of the toolkit's dialogs: title word "vistrel",
// About and Info 210 pixels high (Info grows by its added rows), About naming
// the program and its version; `handle_expose` answers the main windows'
// exposes meanwhile.
DialogStyle player_dialog_style(void (*handle_expose)(XEvent*));

// The Info's stream values of the file at `path` (which outlives the
// dialog), probed at every draw: "?" each when the probe fails.
InfoStreamSource probed_stream_values(const char* path);

// The dither chooser as the player opens it, not yet drawn: in the 2x2 and
// full-colour modes every button greyed, else "2 x 2" and "Color"; the
// button of `word` (may be nullptr) selected and sensitive.
Window create_player_dither_dialog(int current_mode, const char* word);

// The About dialog; returns when it is closed.
void run_about();
// The player's file facts of the input path in the Info dialog, or the Error
// box when there is nothing to examine ("<stdin>", a vanished file); after
// them the stream's picture rate, length, container and sound
// (player/stream_summary.h). `rate_code` is the stream's picture-rate code,
// `pictures_seen` the number of its pictures when the player has met its
// end, else -1.
void show_file_info(int rate_code, long pictures_seen);
// The dither chooser; the selected word-list position after Ok, -1 after
// Cancel.
int run_dither_chooser();
// The Error box with two lines and the bell.
void report_error(const char* line1, const char* line2);
// The path as the strip shows it: shortened on the left to `limit` pixels in
// the current font.
std::string shorten_path(const char* text, int limit);
