// Headless driving of the position index: a short script of playback modes
// run exactly as the player's controller runs them, for decode_frames, the
// tests and the benchmarks.
//
// A script is a comma-separated list of commands, each a word and an
// optional count:
//   play N    play until N pictures are completed (no N: to the end)
//   ff N      fast forward: N jumps to the next intra picture, each decoded
//   fr N      fast reverse: N jumps to the previous intra picture, each
//             decoded (the first reads the file, as after a mode change)
//   rewind    back to the first picture, decoded
//   dither W  the dither mode of option word W (display/dither_mode.h) put
//             in force between two pictures, as the player's dither chooser
//             does (through the caller's hook)
// for example "play 100, ff 5, fr 3, rewind, play 10, dither fs4, play 5". At the sequence end a
// command stops (the player pauses) unless loops are left: then the stream
// restarts through restart_stream and plays on, as with the player's -loop.
// When fast reverse reaches the beginning, the stream restarts as the
// controller does and the command stops. Pictures are shown through the
// picture sink (decoder/picture_sink.h) by decode_step itself.
#pragma once

#include <string>
#include <vector>


struct DecoderStream;

// The script's words; a "dither W" is carried out between two pictures, as
// while paused.
enum ScriptAction : int {
  SCRIPT_PLAY,
  SCRIPT_FAST_FORWARD,
  SCRIPT_FAST_REVERSE,
  SCRIPT_REWIND,
  SCRIPT_DITHER,
};

struct ScriptCommand {
  ScriptAction action;
  int count;   // pictures or jumps; 0 = no limit (play to the end)
  int dither = -1;  // "dither W": the DitherMode put in force
};

// Parses a script; false with a message in `error` when a word or count is
// not understood.
bool parse_index_script(const char* text, std::vector<ScriptCommand>& commands,
                        std::string& error);

// Runs the commands on a stream that check_stream_start has accepted and that
// has its ring; `loops`: how many times the sequence end restarts the stream
// (the player's -loop, bounded). `stop`, when given, is asked after every
// decoding step and ends the run early when it returns true (decode_frames'
// -n). `change_dither` carries out "dither W" with the DitherMode (a script
// with such a command and no hook fails). Returns 0, or -1 when a seek or
// read of the index failed (e.g. rewinding standard input).
int run_index_script(DecoderStream* stream, const std::vector<ScriptCommand>& commands,
                     int loops, bool (*stop)() = nullptr,
                     void (*change_dither)(DecoderStream*, int mode) = nullptr);
