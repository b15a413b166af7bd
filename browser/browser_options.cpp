/*
 * Turns the command line into changes to a settings record that already holds defaults or earlier
 * values. parse_options walks the arguments once, finds the table row for each through
 * match_option, and either flips a flag or takes the next argument as the value. Fields that no
 * option names keep what they had, and a repeated option overwrites its earlier value.
 */
#include "browser/browser_options.h"

#include "display/dither_mode.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/options.h"

namespace {

enum OptionCode {
  OPT_BG, OPT_BW, OPT_DISPLAY, OPT_FG, OPT_PLANE, OPT_GEOMETRY, OPT_PATH,
  OPT_PLAYER, OPT_ICON_GEOMETRY, OPT_HIGHLIGHT, OPT_LOWLIGHT, OPT_DITHER,
  OPT_ICONIC, OPT_LOOP, OPT_NOPACE, OPT_COUNT
};

struct OptionPrefix {
  const char* prefix;
  int length;  // characters compared: the prefix's own
  OptionCode code;
  bool takes_value;
};

// In matching order; the first prefix that matches wins, so "-lo" matches
// nothing while "-low" and "-lowlight" set the lowlight colour. Options
// added later come after the first fourteen, so that no argument those
// accept changes its meaning.
constexpr OptionPrefix option_prefixes[] = {
    {"-bg", 3, OPT_BG, true},          {"-bw", 3, OPT_BW, true},
    {"-dis", 4, OPT_DISPLAY, true},    {"-fg", 3, OPT_FG, true},
    {"-plan", 5, OPT_PLANE, true},     {"-ge", 3, OPT_GEOMETRY, true},
    {"-pa", 3, OPT_PATH, true},        {"-play", 5, OPT_PLAYER, true},
    {"-icong", 6, OPT_ICON_GEOMETRY, true}, {"-hi", 3, OPT_HIGHLIGHT, true},
    {"-low", 4, OPT_LOWLIGHT, true},   {"-dit", 4, OPT_DITHER, true},
    {"-iconi", 6, OPT_ICONIC, false},  {"-loo", 4, OPT_LOOP, false},
    {"-nop", 4, OPT_NOPACE, false},
};
// Stops the build when an option code is added without a table row, or a row without a code.
static_assert(sizeof option_prefixes / sizeof option_prefixes[0] == OPT_COUNT);
static_assert([] {
  for (const OptionPrefix& o : option_prefixes)
    if (static_cast<std::size_t>(o.length) != std::char_traits<char>::length(o.prefix)) return false;
  return true;
}());

}  // namespace

// Settings change as the loop goes, so values from arguments before a rejected one stay in s even
// when false is returned.
bool parse_options(BrowserSettings& s, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // "-h" is compared as a whole word, so "-hi" still reaches the table.
    if (arg[0] != '-' || std::strcmp(arg, "-h") == 0) return false;
    const OptionPrefix* o = match_option(option_prefixes, arg);
    if (!o) return false;
    if (!o->takes_value) {
      // The final else stands for OPT_NOPACE: a new flag row needs its own branch here, or it
      // would turn pacing off.
      if (o->code == OPT_ICONIC) s.iconic = true;
      else if (o->code == OPT_LOOP) s.loop = true;
      else s.pace = false;
      continue;
    }
    if (i + 1 >= argc) break;  // a value option as the last argument is ignored
    // The value is taken whatever it looks like: "-bg -loop" sets the background to "-loop" and
    // leaves looping alone.
    std::string v = argv[++i];
    switch (o->code) {
      case OPT_BG: s.background = v; break;
      // atol gives 0 for text without a leading number, so "-bw wide" means a border of 0.
      case OPT_BW: s.border_width = std::atol(v.c_str()); break;
      case OPT_DISPLAY: s.display_name = v; break;
      case OPT_FG: s.foreground = v; break;
      case OPT_PLANE: s.plane = v; break;
      case OPT_GEOMETRY:
        s.geometry = v;
        s.geometry_given = true;
        break;
      case OPT_PATH: s.path = v; break;
      case OPT_PLAYER: s.player = v; break;
      case OPT_ICON_GEOMETRY: s.icon_geometry = v; break;
      case OPT_HIGHLIGHT: s.highlight = v; break;
      case OPT_LOWLIGHT: s.lowlight = v; break;
      case OPT_DITHER: s.dither = v; break;
      default: break;
    }
  }
  return true;
}

bool dither_word_valid(const std::string& word) {
  return dither_mode_for_word(word.c_str()) >= 0;
}

std::string usage_text(const std::string& base_name) {
  return "usage: " + base_name + "\n" +
         "   [-bg background] [-bw width] [-display disp] [-fg foreground]\n"
         "   [-geometry geom] [-h] [-hi highlight] [-icongeom geom] [-iconic] [-loop]\n"
         "   [-path directory] [-plane plane] [-player MPEG-player [-lo lowlight]\n"
         "   [-dither {ordered|ordered2|mbordered|fs2|fs4|fs2fast|hybrid|hybrid2|\n"
         "             2x2|gray|color|mono|threshold}]\n"
         "   [-nopace]\n";
}
