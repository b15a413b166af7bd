// The browser's settings and its command line.
//
// Pure code without X: the settings record with its defaults, the option
// table (each option matched by a fixed number of leading characters, in a
// fixed order, the first match deciding), the usage text and the dither word
// check. Start-up (reelbox.cpp) fills the record from the X resources first
// and then lets the command line win.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

struct BrowserSettings {
  std::optional<std::string> display_name;   // -dis; also passed to the player
  std::string geometry = "+50+400";           // -ge, "geometry"
  bool geometry_given = false;                // by the option or the resource
  std::optional<std::string> icon_geometry;  // -icong, "icongeom"
  std::string background = "LemonChiffon";    // -bg, "background"
  std::string foreground = "black";           // -fg, "foreground"
  std::string plane = "gray70";               // -plan, "plane"
  std::string highlight = "gray90";           // -hi, "highlight"
  std::string lowlight = "gray30";            // -low, "lowlight"
  long border_width = 2;                      // -bw, "borderWidth"
  std::optional<std::string> path;           // -pa, "path"
  std::string player = "vistrel";             // -play, "player"
  std::string dither = "ordered2";            // -dit, "dither"
  bool iconic = false;                        // -iconi, "iconic"
  bool loop = false;                          // -loo, "loop"
  bool pace = true;                           // -nop (off), "pace"; off: -nopace to the player
};

// program_base_name and prescan_display: toolkit/options.h.

// Applies arguments 1 … argc−1 to the settings. Returns false when the usage
// text is due: "-h", an argument not beginning with "-", an argument that
// matches no prefix. A value option given as the last argument is ignored.
bool parse_options(BrowserSettings& settings, int argc, const char* const* argv);

// True when the word is one of the thirteen dither words.
bool dither_word_valid(const std::string& word);

// The seven lines of the usage text (the last one: the options added to
// the first fourteen).
std::string usage_text(const std::string& base_name);
