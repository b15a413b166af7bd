#include "browser/browser_options.h"

#include "display/dither_mode.h"

#include <cstdlib>
#include <cstring>

namespace {

enum OptionCode {
  OPT_BG, OPT_BW, OPT_DISPLAY, OPT_FG, OPT_PLANE, OPT_GEOMETRY, OPT_PATH,
  OPT_PLAYER, OPT_ICON_GEOMETRY, OPT_HIGHLIGHT, OPT_LOWLIGHT, OPT_DITHER,
  OPT_ICONIC, OPT_LOOP, OPT_NOPACE, OPT_COUNT
};

struct OptionPrefix {
  const char* prefix;  // compared over its own length
  OptionCode code;
  bool takes_value;
};

// In matching order; the first prefix that matches wins, so "-lo" matches
// nothing while "-low" and "-lowlight" set the lowlight colour. Options
// added later come after the first fourteen, so that no argument those
// accept changes its meaning.
constexpr OptionPrefix option_prefixes[] = {
    {"-bg", OPT_BG, true},          {"-bw", OPT_BW, true},
    {"-dis", OPT_DISPLAY, true},    {"-fg", OPT_FG, true},
    {"-plan", OPT_PLANE, true},     {"-ge", OPT_GEOMETRY, true},
    {"-pa", OPT_PATH, true},        {"-play", OPT_PLAYER, true},
    {"-icong", OPT_ICON_GEOMETRY, true}, {"-hi", OPT_HIGHLIGHT, true},
    {"-low", OPT_LOWLIGHT, true},   {"-dit", OPT_DITHER, true},
    {"-iconi", OPT_ICONIC, false},  {"-loo", OPT_LOOP, false},
    {"-nop", OPT_NOPACE, false},
};
static_assert(sizeof option_prefixes / sizeof option_prefixes[0] == OPT_COUNT);

const OptionPrefix* match_option(const char* arg) {
  for (const OptionPrefix& o : option_prefixes)
    if (std::strncmp(arg, o.prefix, std::strlen(o.prefix)) == 0) return &o;
  return nullptr;
}

}  // namespace

std::string program_base_name(const char* argv0) {
  if (!argv0) return "reelbox";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

std::optional<std::string> find_display_argument(int argc, const char* const* argv) {
  for (int i = 1; i < argc - 1; ++i)
    if (std::strncmp(argv[i], "-dis", 4) == 0) return std::string(argv[i + 1]);
  return std::nullopt;
}

bool parse_options(BrowserSettings& s, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || std::strcmp(arg, "-h") == 0) return false;
    const OptionPrefix* o = match_option(arg);
    if (!o) return false;
    if (!o->takes_value) {
      if (o->code == OPT_ICONIC) s.iconic = true;
      else if (o->code == OPT_LOOP) s.loop = true;
      else s.pace = false;
      continue;
    }
    if (i + 1 >= argc) break;  // a value option as the last argument is ignored
    std::string v = argv[++i];
    switch (o->code) {
      case OPT_BG: s.background = v; break;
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
