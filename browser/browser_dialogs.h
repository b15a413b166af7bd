// The dialogs as the browser runs them, on top of the toolkit's dialogs:
// title word "reelbox", About and Info 240 pixels high, a chooser that greys
// nothing, the question box with Ok and Cancel, and the browser's own
// main-window exposes answered while any of them runs.
#pragma once

#include "probe/file_facts.h"

void show_about_dialog();
// The chooser with the entry of `current_word` selected; the position chosen
// with Ok, or −1 for Cancel.
int run_dither_chooser(const char* current_word);
// The question box; true for Ok.
bool ask_question(const char* line1, const char* line2);
void show_info_dialog(const FileFacts& facts);
