#include "decoder/play_mode.h"

int play_mode = MODE_RESTART;
