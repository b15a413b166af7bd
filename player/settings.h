// The player's settings: defaults, replaced by X resources under the program
// word "vistrel", replaced in turn by command-line options. Filled once by
// start-up (main.cpp) and read by the controller, the control window and the
// display for the whole run.
#pragma once

#include <string>

#include "display/deinterlace.h"

constexpr const char* PLAYER_WORD = "vistrel";
constexpr const char* STDIN_PATH = "<stdin>";

struct PlayerSettings {
  const char* display_name = nullptr;  // none: the X library's default display
  const char* geometry = "+400+150";
  const char* icon_geometry = nullptr;
  const char* background = "LemonChiffon";
  const char* foreground = "black";
  const char* plane = "gray70";
  long border_width = 2;
  const char* highlight = "gray90";
  const char* lowlight = "gray30";
  const char* dither_name = "ordered2";
  bool iconic = false;
  bool loop = false;
  long threads = 0;  // resource "threads": decoding and dithering threads, 0 = default
  bool pace = true;  // "pace"; -nopace: pictures as fast as they decode
  // "approximate"; -approximate: the arithmetic of the original player where
  // it differs from the standards: the decoder's approximate reconstruction
  // (decoder/arithmetic.h) and the full-range fixed-point full colour with
  // repeated chrominance (display/full_colour.h).
  bool approximate = false;
  // Sound: resource "audio" (on, off, or a stream number 0..31), options
  // -noaudio and -audio N.
  bool sound = true;
  int audio_stream = -1;  // -1: the first audio stream of the file
  int zoom = 1;  // "zoom", -zoom N: the start zoom (1..8), of the stream's size
  // "deinterlace", -deinterlace off|blend|bob: how interlaced frames are
  // shown (display/deinterlace.h).
  int deinterlace = DEINTERLACE_BLEND;
  int volume = 100;       // "volume": the sound's level in per cent, 0..100
  const char* input_path = STDIN_PATH;

  // Derived.
  const char* program_name = PLAYER_WORD;  // argv[0] behind its last '/'
  int dither = -1;                         // mode number of dither_name
  bool double_size = false;                // the 2x2 mode doubles the video area
  bool geometry_given = false;             // by a resource or an option
};

extern PlayerSettings player_settings;

// program_base_name and prescan_display: toolkit/options.h.

// The option pass over argv[1..argc-1] into `s`. Returns false when the usage
// text must be printed (an unknown option, or exactly "-h").
bool apply_options(PlayerSettings& s, int argc, char** argv);

// Reads an `audio` resource or -audio value into s: "on" (the first
// stream), "off", or a stream number 0..31. False for anything else.
bool apply_audio_word(PlayerSettings& s, const char* word);

// Sets s.dither and s.double_size from s.dither_name; false when the name is
// not one of the option words.
bool resolve_dither(PlayerSettings& s);

// The options added to the first thirteen, as the usage text's last line
// shows them; a new option adds its entry here.
inline constexpr const char* added_options[] = {"[-nopace]", "[-noaudio]", "[-audio n]",
                                                "[-approximate]", "[-zoom n]",
                                                "[-deinterlace mode]"};
// The start zoom's bounds.
constexpr int MAX_START_ZOOM = 8;
// Reads a `zoom` resource or -zoom value (1..MAX_START_ZOOM) into s; false
// for anything else.
bool apply_zoom_word(PlayerSettings& s, const char* word);
// Reads a `deinterlace` resource or -deinterlace value ("off", "blend",
// "bob") into s; false for anything else.
bool apply_deinterlace_word(PlayerSettings& s, const char* word);
// "   [-nopace] ...\n": that line.
std::string added_options_line();

// Writes the usage text to standard error and ends through player_exit(-1).
[[noreturn]] void print_usage();
// The usage text alone.
void write_usage();

// The one exit path of the player: releases the position index table, the
// stream record and the control window when they exist, flushes the display
// and exits with `status`.
[[noreturn]] void player_exit(int status);
