// The player's playback mode. The controller owns it and sets it from the
// buttons and keys, from what a decoding step reports (the sequence end) and
// from what the position index's seeks answer; the direction the index counts
// pictures in follows from it.
#pragma once

#include "decoder/position_index.h"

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
// thread). Reset by reset_play_state at the start of a run.
struct PlayState {
  PlayMode play_mode = MODE_RESTART;  // the mode in force
};
extern PlayState play_state;

void reset_play_state();

// The direction the position index counts the pictures of `mode` in: the
// first picture of MODE_RESTART from the start, fast reverse backward,
// every other decoding mode forward.
inline IndexDirection index_direction(PlayMode mode) {
  if (mode == MODE_RESTART) return INDEX_FROM_START;
  if (mode == MODE_FAST_REVERSE || mode == MODE_FAST_REVERSE_BLIND) return INDEX_BACKWARD;
  return INDEX_FORWARD;
}

// The mode to go on in after a seek of the index made in `mode`: the same
// when it moved, MODE_QUIT when the input failed, MODE_END_OF_SEQUENCE or
// MODE_BACK_AT_START at the ends.
inline PlayMode mode_after_index(IndexResult result, PlayMode mode) {
  switch (result) {
    case INDEX_MOVED: return mode;
    case INDEX_AT_START: return MODE_BACK_AT_START;
    case INDEX_AT_END: return MODE_END_OF_SEQUENCE;
    default: return MODE_QUIT;
  }
}
