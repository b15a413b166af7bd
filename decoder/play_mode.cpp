#include "decoder/play_mode.h"

PlayMode play_mode = MODE_RESTART;
