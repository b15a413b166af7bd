// vistrel: start-up. Settings from their defaults, the X resources under
// "vistrel" and the command line (which wins); the display, the (virtual)
// root, cursors, interface colours and fonts; then the controller, which
// never returns.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>

#include "decoder/arithmetic.h"
#include "decoder/bit_buffer.h"
#include "decoder/stream.h"
#include "display/deinterlace.h"
#include "display/dither_mode.h"
#include "display/full_colour.h"
#include "player/control_window.h"
#include "player/controller.h"
#include "player/failure.h"
#include "player/settings.h"
#include "toolkit/desktop.h"
#include "player/dialogs.h"
#include "toolkit/options.h"
#include "toolkit/dialogs.h"
#include "toolkit/resources.h"
#include "toolkit/ui_context.h"
#include "toolkit/visuals.h"
#include "toolkit/widgets.h"
#include "workers/worker_pool.h"

namespace {

// The decoder's environment faults end the player like every other fatal
// error: "vistrel: message" and the one exit path. A read failure (a
// directory given as the file, an I/O error) says why in the system's words,
// "vistrel: PATH: reason", and ends with status 1.
void decoder_fault(const char* message) {
  player_fail(-1, std::string(player_settings.program_name) + ": " + message);
}
void decoder_read_fault(int error) {
  player_fail(1, path_reason(player_settings.input_path, std::strerror(error != 0 ? error : EIO)));
}

void read_resources(PlayerSettings& s) {
  const char* text;
  if ((text = get_resource_string(PLAYER_WORD, "geometry"))) s.geometry = text;
  if ((text = get_resource_string(PLAYER_WORD, "icongeom"))) s.icon_geometry = text;
  if ((text = get_resource_string(PLAYER_WORD, "background"))) s.background = text;
  if ((text = get_resource_string(PLAYER_WORD, "foreground"))) s.foreground = text;
  if ((text = get_resource_string(PLAYER_WORD, "plane"))) s.plane = text;
  long width;
  if (get_resource_integer(PLAYER_WORD, "borderWidth", &width)) s.border_width = width;
  if ((text = get_resource_string(PLAYER_WORD, "highlight"))) s.highlight = text;
  if ((text = get_resource_string(PLAYER_WORD, "lowlight"))) s.lowlight = text;
  if ((text = get_resource_string(PLAYER_WORD, "dither"))) s.dither_name = text;
  if ((text = get_resource_string(PLAYER_WORD, "audio"))) apply_audio_word(s, text);
  bool flag;
  if (get_resource_boolean(PLAYER_WORD, "iconic", &flag)) s.iconic = flag;
  if (get_resource_boolean(PLAYER_WORD, "loop", &flag)) s.loop = flag;
  long threads;
  if (get_resource_integer(PLAYER_WORD, "threads", &threads)) s.threads = threads;
  if (get_resource_boolean(PLAYER_WORD, "pace", &flag)) s.pace = flag;
  long volume;
  if (get_resource_integer(PLAYER_WORD, "volume", &volume))
    s.volume = static_cast<int>(volume < 0 ? 0 : volume > 100 ? 100 : volume);
  if (get_resource_boolean(PLAYER_WORD, "approximate", &flag)) s.approximate = flag;
  if ((text = get_resource_string(PLAYER_WORD, "deinterlace")) && !apply_deinterlace_word(s, text))
    std::fprintf(stderr, "%s: unknown value %s for %s resource\n", s.program_name, text,
                 "deinterlace");
  if ((text = get_resource_string(PLAYER_WORD, "zoom")) && !apply_zoom_word(s, text))
    std::fprintf(stderr, "%s: couldn't read integer value for %s resource\n", s.program_name,
                 "zoom");
}

}  // namespace

int main(int argc, char** argv) {
  PlayerSettings& s = player_settings;
  s.program_name = program_base_name(argv[0], PLAYER_WORD);
  ui.program_name = s.program_name;
  program_exit = player_exit;
  decoder_setup.exits.fatal = decoder_fault;
  decoder_setup.exits.read_error = decoder_read_fault;
  dialog_style = player_dialog_style(handle_expose);

  // Answered without a display.
  switch (start_request(argc, argv)) {
    case START_VERSION:
      print_version(PLAYER_WORD);
      std::exit(0);
    case START_HELP:
      print_usage();
    default:
      break;
  }
  s.display_name = prescan_display(argc, argv);
  ui.display = XOpenDisplay(s.display_name);
  if (!ui.display) {
    std::fprintf(stderr, "%s: Can't open display\n", argv[0]);
    player_exit(-1);
  }
  end_when_connection_breaks();
  const char* default_geometry = s.geometry;
  const char* default_dither = s.dither_name;
  read_resources(s);
  if (!apply_options(s, argc, argv)) print_usage();
  // On a TrueColor screen the pictures are shown in full colour unless a
  // mode is asked for.
  if (s.dither_name == default_dither && screen_is_truecolor(ui.display))
    s.dither_name = TRUECOLOR_DITHER_WORD;
  full_colour_approximate = s.approximate;
  deinterlace_mode = s.deinterlace;
  if (!resolve_dither(s)) print_usage();
  s.geometry_given = s.geometry != default_geometry;  // a resource's or an option's
  dither_mode = s.dither;
  // The workers dither (and decode) beside the X loop, which alone talks to
  // the server; with one processor none is started.
  set_worker_count(s.threads > 0 ? static_cast<int>(s.threads) : default_worker_count());
  unpaced_delays = !s.pace;
  decoder_arithmetic = s.approximate ? ARITHMETIC_APPROXIMATE : ARITHMETIC_STANDARD;
  ui.border_width = static_cast<int>(s.border_width);

  take_screen_facts();
  find_virtual_root();
  create_interface_cursors(false);
  allocate_interface_colours(s.foreground, s.background, s.plane, s.highlight, s.lowlight);
  load_interface_fonts();

  run_controller();
  player_exit(0);
}
