#include "tools/index_script.h"

#include <cstdlib>
#include <cstring>

#include "decoder/picture_driver.h"
#include "decoder/position_index.h"
#include "display/dither_mode.h"

namespace {

struct ScriptWord {
  const char* word;
  ScriptAction action;
  bool takes_count;
};
constexpr ScriptWord script_words[] = {
    {"play", SCRIPT_PLAY, true},
    {"ff", SCRIPT_FAST_FORWARD, true},
    {"fr", SCRIPT_FAST_REVERSE, true},
    {"rewind", SCRIPT_REWIND, false},
    {"dither", SCRIPT_DITHER, false},
};

// Per run of a script: restarts at the sequence end still allowed, and the
// caller's early stop.
int loops_left = 0;
bool (*stop_requested)() = nullptr;

bool stopping() { return stop_requested != nullptr && stop_requested(); }

// One decoding step, unless the caller has asked to stop (then as if a
// picture were complete, so that every loop ends).
StepResult step(DecoderStream* stream, IndexDirection direction) {
  if (stopping()) return STEP_SHOWED;
  return decode_step(0, stream, direction);
}

// Decodes until a step completes a picture or meets the sequence end; what
// that step reported.
StepResult decode_one_picture(DecoderStream* stream, IndexDirection direction) {
  for (;;) {
    const StepResult r = step(stream, direction);
    if (r != STEP_GOES_ON) return r;
  }
}

// The player's rewind: restart, decode the first picture.
// 0, or -1 when the restart failed.
int rewind_stream(DecoderStream* stream) {
  if (restart_stream(stream) == INDEX_FAILED) return -1;
  decode_one_picture(stream, INDEX_FROM_START);
  return 0;
}

// At the sequence end: with loops left, the controller's loop path
// (restart, first picture, then playing again). 1 when playing goes on.
int end_of_sequence(DecoderStream* stream, int& status) {
  if (loops_left <= 0) return 0;
  --loops_left;
  if (rewind_stream(stream) != 0) {
    status = -1;
    return 0;
  }
  return 1;
}

int run_play(DecoderStream* stream, int count) {
  int status = 0;
  for (int done = 0; (count == 0 || done < count) && !stopping();) {
    const StepResult r = step(stream, INDEX_FORWARD);
    if (r == STEP_SEQUENCE_END) {
      if (!end_of_sequence(stream, status)) break;
      ++done;  // the first picture after the restart
      continue;
    }
    done += r == STEP_SHOWED;
  }
  return status;
}

int run_fast(DecoderStream* stream, ScriptAction action, int count) {
  const IndexDirection direction = action == SCRIPT_FAST_FORWARD ? INDEX_FORWARD : INDEX_BACKWARD;
  int changed = 1;
  for (int jumps = 0; jumps < count && !stopping(); ++jumps) {
    const IndexResult next = action == SCRIPT_FAST_FORWARD ? step_forward(0, stream)
                                                           : step_backward(0, stream, changed);
    changed = 0;
    if (next == INDEX_FAILED) return -1;
    if (next == INDEX_AT_START) return rewind_stream(stream);
    if (next == INDEX_AT_END) return 0;
    if (decode_one_picture(stream, direction) == STEP_SEQUENCE_END) return 0;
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
    ScriptCommand command{found->action, found->action == SCRIPT_REWIND ? 1 : 0, -1};
    while (*p == ' ' || *p == '\t') ++p;
    if (found->action == SCRIPT_DITHER) {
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
    } else if (found->action != SCRIPT_PLAY && found->takes_count) {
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
  // The player starts at the stream's start without a restart call: the
  // first picture is decoded (and recorded as entry 0).
  decode_one_picture(stream, INDEX_FROM_START);
  for (const ScriptCommand& c : commands) {
    int status = 0;
    switch (c.action) {
      case SCRIPT_PLAY: status = run_play(stream, c.count); break;
      case SCRIPT_FAST_FORWARD:
      case SCRIPT_FAST_REVERSE: status = run_fast(stream, c.action, c.count); break;
      case SCRIPT_REWIND: status = rewind_stream(stream); break;
      case SCRIPT_DITHER:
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
