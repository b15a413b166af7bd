// The dialogs as the browser runs them, on top of the toolkit's dialogs:
// title word "reelbox", About and Info 240 pixels high, a chooser that greys
// nothing, the question box with Ok and Cancel, and the browser's own
// main-window exposes answered while any of them runs.
#pragma once

#include <X11/Xlib.h>

#include "probe/file_facts.h"
#include "toolkit/dialogs.h"

// The browser's variant of the toolkit's dialogs (see above);
// `handle_configure` takes the main window's ConfigureNotify events that
// arrive while a dialog runs.
DialogStyle browser_dialog_style(void (*handle_expose)(XEvent*),
                                 void (*handle_configure)(XEvent*) = nullptr);

void show_about_dialog();
// The chooser as the browser opens it, not yet drawn: nothing greyed, the
// button of `current_word` (may be nullptr) selected.
Window create_browser_dither_dialog(const char* current_word);
// The chooser with the entry of `current_word` selected; the position chosen
// with Ok, or −1 for Cancel.
int run_dither_chooser(const char* current_word);
// The question box; true for Ok.
bool ask_question(const char* line1, const char* line2);
void show_info_dialog(const FileFacts& facts);
