// The playback controller: opens the input, creates the stream record, the
// control window, the display and the picture ring, then runs forever, one
// turn at a time: one X event at most, then one step of the current PlayMode
// (a decode_step, or a seek of the position index in fast motion and rewind).
#pragma once

#include "player/play_mode.h"
#include "decoder/stream.h"

// Never returns.
[[noreturn]] void run_controller();

// One turn's event handling: the mode requested, or the current mode. It
// blocks on the X connection while there is nothing to do (paused), and
// until the next picture's time or the next event in a paced mode; only the
// unpaced mode still busy-waits its turn.
PlayMode poll_events();

void set_buttons_for_playing();
void set_buttons_for_blind_seek();
