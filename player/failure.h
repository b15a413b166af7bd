// The failures that end the player once its display is open: the message on
// standard error, and, when standard error is not a terminal (a desktop
// started the player, and nobody reads what it writes there), the same lines
// in the Error box on the display until Ok, then the one exit path.
//
// The box stands in the control window when it exists, else in a top-level
// window of its own named "Vistrel Error", centred on the screen. The
// environment variable VISTREL_ERROR_BOX=off leaves the box out (the tests,
// which read standard error through a pipe, set it).
#pragma once

#include <string>

// "<program>: <path>: <reason>", the line that names the file and the reason.
std::string path_reason(const char* path, const char* reason);

// Writes line1 and, when not null, line2 (each with a newline) to standard
// error, shows them in the box when it is wanted, and ends the player with
// `status` through player_exit. `after` (may be null) is written to standard
// error after the lines and before the box (the usage text).
[[noreturn]] void player_fail(int status, const std::string& line1, const char* line2 = nullptr,
                              void (*after)() = nullptr);

// Whether a failure is shown in the box too: standard error is not a
// terminal, VISTREL_ERROR_BOX is not "off", and the interface fonts are
// loaded (the box is drawn with them).
bool error_box_wanted();

// The Error box alone, in the control window or in a top-level window of its
// own; returns after Ok.
void show_failure_box(const char* line1, const char* line2);
