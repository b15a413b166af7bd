#include "player/play_mode.h"

PlayState play_state;

void reset_play_state() { play_state = PlayState{}; }
