// The option pass: the player's prefix table through the toolkit's matcher
// (toolkit/options.h); an option whose value is missing is ignored.
#include "player/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/deinterlace.h"
#include "display/dither_mode.h"
#include "toolkit/options.h"

PlayerSettings player_settings;

namespace {

enum OptionKind { OPT_ICONIC, OPT_LOOP, OPT_HELP, OPT_VALUE, OPT_NOPACE, OPT_NOAUDIO, OPT_AUDIO,
                  OPT_APPROXIMATE, OPT_ZOOM, OPT_DEINTERLACE };

struct OptionPrefix {
  const char* prefix;
  int length;  // characters compared; 0: the whole argument must match
  OptionKind kind;
  const char* PlayerSettings::*target;  // for string values
};

// In the order they are tried: "-loo" must come before "-lo", "-iconi" before
// "-icong" does not matter but is kept. Options added later come after the
// first thirteen, so that no argument those accept changes its meaning.
const OptionPrefix option_prefixes[] = {
    {"-iconi", 6, OPT_ICONIC, nullptr},
    {"-loo", 4, OPT_LOOP, nullptr},
    {"-h", 0, OPT_HELP, nullptr},
    {"-noa", 4, OPT_NOAUDIO, nullptr},
    {"-au", 3, OPT_AUDIO, nullptr},
    {"-bg", 3, OPT_VALUE, &PlayerSettings::background},
    {"-bw", 3, OPT_VALUE, nullptr},  // border width, atoi
    {"-dis", 4, OPT_VALUE, &PlayerSettings::display_name},
    {"-fg", 3, OPT_VALUE, &PlayerSettings::foreground},
    {"-pl", 3, OPT_VALUE, &PlayerSettings::plane},
    {"-ge", 3, OPT_VALUE, &PlayerSettings::geometry},
    {"-icong", 6, OPT_VALUE, &PlayerSettings::icon_geometry},
    {"-hi", 3, OPT_VALUE, &PlayerSettings::highlight},
    {"-lo", 3, OPT_VALUE, &PlayerSettings::lowlight},
    {"-dit", 4, OPT_VALUE, &PlayerSettings::dither_name},
    {"-nop", 4, OPT_NOPACE, nullptr},
    {"-ap", 3, OPT_APPROXIMATE, nullptr},
    {"-zo", 3, OPT_ZOOM, nullptr},
    {"-dei", 4, OPT_DEINTERLACE, nullptr},
};

}  // namespace

bool apply_options(PlayerSettings& s, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      s.input_path = arg;
      continue;
    }
    const OptionPrefix* p = match_option(option_prefixes, arg);
    if (!p || p->kind == OPT_HELP) return false;
    if (p->kind == OPT_ICONIC) {
      s.iconic = true;
    } else if (p->kind == OPT_LOOP) {
      s.loop = true;
    } else if (p->kind == OPT_NOPACE) {
      s.pace = false;
    } else if (p->kind == OPT_ZOOM) {
      if (i + 1 < argc && !apply_zoom_word(s, argv[++i])) return false;
    } else if (p->kind == OPT_DEINTERLACE) {
      if (i + 1 < argc && !apply_deinterlace_word(s, argv[++i])) return false;
    } else if (p->kind == OPT_APPROXIMATE) {
      s.approximate = true;
    } else if (p->kind == OPT_NOAUDIO) {
      s.sound = false;
    } else if (p->kind == OPT_AUDIO) {
      if (i + 1 < argc && !apply_audio_word(s, argv[++i])) return false;
    } else if (i + 1 < argc) {
      const char* value = argv[++i];
      if (p->target)
        s.*(p->target) = value;
      else
        s.border_width = std::atoi(value);
    }
  }
  return true;
}

bool apply_audio_word(PlayerSettings& s, const char* word) {
  if (std::strcmp(word, "on") == 0 || std::strcmp(word, "true") == 0) {
    s.sound = true;
    s.audio_stream = -1;
    return true;
  }
  if (std::strcmp(word, "off") == 0 || std::strcmp(word, "false") == 0) {
    s.sound = false;
    return true;
  }
  char* end = nullptr;
  long n = std::strtol(word, &end, 10);
  if (end == word || *end != '\0' || n < 0 || n > 31) return false;
  s.sound = true;
  s.audio_stream = static_cast<int>(n);
  return true;
}

bool resolve_dither(PlayerSettings& s) {
  s.dither = dither_mode_for_word(s.dither_name);
  if (s.dither < 0) return false;
  s.double_size = dither_scale(s.dither) == 2;
  return true;
}

bool apply_zoom_word(PlayerSettings& s, const char* word) {
  char* end = nullptr;
  long n = std::strtol(word, &end, 10);
  if (end == word || *end != '\0' || n < 1 || n > MAX_START_ZOOM) return false;
  s.zoom = static_cast<int>(n);
  return true;
}

bool apply_deinterlace_word(PlayerSettings& s, const char* word) {
  const int mode = deinterlace_mode_for_word(word);
  if (mode < 0) return false;
  s.deinterlace = mode;
  return true;
}
