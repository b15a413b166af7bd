// The player's playback mode. The controller owns it; the picture driver sets
// MODE_END_OF_SEQUENCE, and the position index reads it for its counting
// direction and returns modes from its seeks. Kept in the decoder so that the
// index sees it without the decoder depending on the player.
#pragma once

enum PlayMode : int {
  MODE_PAUSED = 1,
  MODE_PLAYING = 2,
  MODE_STEPPING = 3,
  MODE_FAST_FORWARD = 4,
  MODE_FAST_REVERSE = 5,
  MODE_RESTART = 6,
  MODE_QUIT = 7,
  MODE_FAST_FORWARD_BLIND = 8,
  MODE_SLOW_MOTION = 9,
  MODE_FAST_REVERSE_BLIND = 10,
  MODE_END_OF_SEQUENCE = 11,
  MODE_BACK_AT_START = 12,
  // A seek by time (the keys of other players): a jump to the recorded intra
  // picture at or before the target, or a scan forward, then decoding
  // forward without showing up to the target's picture. A forward mode.
  MODE_SEEK = 13,
};

// What the player's controls have put in force (process-wide; the X loop's
// thread). Reset by reset_play_state, which reset_decoder_run calls.
struct PlayState {
  PlayMode play_mode = MODE_RESTART;  // the mode in force
};
extern PlayState play_state;

void reset_play_state();
