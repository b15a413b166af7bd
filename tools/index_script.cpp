#include "tools/index_script.h"

#include <cstdlib>
#include <cstring>

#include "decoder/picture_driver.h"
#include "decoder/play_mode.h"
#include "decoder/position_index.h"
#include "display/dither_mode.h"

namespace {

struct ScriptWord {
  const char* word;
  PlayMode mode;
  bool takes_count;
};
constexpr ScriptWord script_words[] = {
    {"play", MODE_PLAYING, true},
    {"ff", MODE_FAST_FORWARD, true},
    {"fr", MODE_FAST_REVERSE, true},
    {"rewind", MODE_RESTART, false},
    {"dither", MODE_PAUSED, false},
};

// Per run of a script: restarts at the sequence end still allowed, and the
// caller's early stop.
int loops_left = 0;
bool (*stop_requested)() = nullptr;

bool stopping() { return stop_requested != nullptr && stop_requested(); }

// One decoding step, unless the caller has asked to stop (then 1, as if a
// picture were complete, so that every loop ends).
int step(DecoderStream* stream) {
  if (stopping()) return 1;
  return decode_step(0, stream);
}

// Decodes until a step completes a picture (or meets the sequence end).
// The mode may change underneath (MODE_END_OF_SEQUENCE).
void decode_one_picture(DecoderStream* stream) {
  while (step(stream) == 0) {
  }
}

// The controller's MODE_RESTART action: restart, decode the first picture.
// 0, or -1 on MODE_QUIT.
int rewind_stream(DecoderStream* stream) {
  play_state.play_mode = MODE_RESTART;
  play_state.play_mode = restart_stream(stream);
  if (play_state.play_mode == MODE_QUIT) return -1;
  decode_one_picture(stream);
  return 0;
}

// At MODE_END_OF_SEQUENCE: with loops left, the controller's loop path
// (restart, first picture, then playing again). 1 when playing goes on.
int end_of_sequence(DecoderStream* stream, int& status) {
  if (loops_left <= 0) return 0;
  --loops_left;
  if (rewind_stream(stream) != 0) {
    status = -1;
    return 0;
  }
  play_state.play_mode = MODE_PLAYING;
  return 1;
}

int run_play(DecoderStream* stream, int count) {
  int status = 0;
  play_state.play_mode = MODE_PLAYING;
  for (int done = 0; (count == 0 || done < count) && !stopping();) {
    const int r = step(stream);
    if (play_state.play_mode == MODE_END_OF_SEQUENCE) {
      if (!end_of_sequence(stream, status)) break;
      ++done;  // the first picture after the restart
      continue;
    }
    if (play_state.play_mode == MODE_QUIT) return -1;
    done += r;
  }
  return status;
}

int run_fast(DecoderStream* stream, PlayMode mode, int count) {
  play_state.play_mode = mode;
  int changed = 1;
  for (int jumps = 0; jumps < count && !stopping(); ++jumps) {
    const PlayMode next = mode == MODE_FAST_FORWARD ? step_forward(0, stream)
                                               : step_backward(0, stream, changed);
    changed = 0;
    if (next == MODE_QUIT) return -1;
    if (next == MODE_BACK_AT_START) return rewind_stream(stream);
    if (next == MODE_END_OF_SEQUENCE) return 0;
    play_state.play_mode = next;
    decode_one_picture(stream);
    if (play_state.play_mode == MODE_END_OF_SEQUENCE) return 0;
    if (play_state.play_mode == MODE_QUIT) return -1;
  }
  return 0;
}

}  // namespace

bool parse_index_script(const char* text, std::vector<ScriptCommand>& commands,
                        std::string& error) {
  commands.clear();
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') return true;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') ++p;
    const std::string word(start, p);
    const ScriptWord* found = nullptr;
    for (const ScriptWord& w : script_words)
      if (word == w.word) found = &w;
    if (found == nullptr) {
      error = "unknown script word \"" + word + "\"";
      return false;
    }
    ScriptCommand command{found->mode, found->mode == MODE_RESTART ? 1 : 0, -1};
    while (*p == ' ' || *p == '\t') ++p;
    if (found->mode == MODE_PAUSED) {
      const char* name = p;
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') ++p;
      const std::string dither_word(name, p);
      command.dither = dither_mode_for_word(dither_word.c_str());
      if (command.dither < 0) {
        error = "unknown dither \"" + dither_word + "\" after \"dither\"";
        return false;
      }
    } else if (*p >= '0' && *p <= '9') {
      if (!found->takes_count) {
        error = "\"" + word + "\" takes no count";
        return false;
      }
      char* end = nullptr;
      const long n = std::strtol(p, &end, 10);
      if (n <= 0 || n > 1000000000L) {
        error = "bad count after \"" + word + "\"";
        return false;
      }
      command.count = static_cast<int>(n);
      p = end;
    } else if (found->mode != MODE_PLAYING && found->takes_count) {
      error = "\"" + word + "\" needs a count";
      return false;
    }
    if (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
      error = "unexpected text after \"" + word + "\"";
      return false;
    }
    commands.push_back(command);
  }
}

int run_index_script(DecoderStream* stream, const std::vector<ScriptCommand>& commands,
                     int loops, bool (*stop)(), void (*change_dither)(DecoderStream*, int)) {
  loops_left = loops;
  stop_requested = stop;
  // The player starts in MODE_RESTART at the stream's start without a
  // restart call: the first picture is decoded (and recorded as entry 0).
  play_state.play_mode = MODE_RESTART;
  decode_one_picture(stream);
  for (const ScriptCommand& c : commands) {
    int status = 0;
    switch (c.mode) {
      case MODE_PLAYING: status = run_play(stream, c.count); break;
      case MODE_FAST_FORWARD:
      case MODE_FAST_REVERSE: status = run_fast(stream, c.mode, c.count); break;
      case MODE_RESTART: status = rewind_stream(stream); break;
      case MODE_PAUSED:  // "dither W"
        if (change_dither == nullptr) return -1;
        change_dither(stream, c.dither);
        break;
      default: status = -1;
    }
    if (status != 0) return status;
    if (stopping()) break;
  }
  return 0;
}
