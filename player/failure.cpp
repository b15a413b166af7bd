// The player's failures (see failure.h).
#include "player/failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/settings.h"
#include "toolkit/dialogs.h"
#include "toolkit/top_window.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

std::string path_reason(const char* path, const char* reason) {
  return std::string(player_settings.program_name) + ": " + path + ": " + reason;
}

bool error_box_wanted() {
  const char* box = std::getenv("VISTREL_ERROR_BOX");
  if (box && std::strcmp(box, "off") == 0) return false;
  return !isatty(STDERR_FILENO) && ui.display && ui.regular_font && ui.bold_font;
}

void show_failure_box(const char* line1, const char* line2) {
  if (ui.main_window) {
    show_error(line1, line2);
    return;
  }
  // No control window yet: a top-level window just the box's size, centred
  // on the screen, holds it (the box is centred in it by the setting's
  // border, its own border 2 wider).
  make_dialog_title("Error");
  use_regular_font();
  const int bw = ui.border_width;
  const int width = message_dialog_width(line1, line2) + 2 * bw + 4;
  const int height = MESSAGE_DIALOG_HEIGHT + 2 * bw + 4;
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "+%d+%d", (ui.screen_width - width) / 2,
                (ui.screen_height - height) / 2);
  TopWindowHints hints;
  Window w = create_top_window(dialog_title, geometry, width, height, ui.foreground_pixel,
                               ui.background_pixel, hints);
  if (!w) return;
  ui.main_window = w;
  ui.main_width = width;
  ui.main_height = height;
  XSelectInput(ui.display, w, ExposureMask | StructureNotifyMask);
  XMapRaised(ui.display, w);
  // The window holds nothing of the control window's to redraw.
  void (*handle_expose)(XEvent*) = dialog_style.handle_expose;
  dialog_style.handle_expose = nullptr;
  show_error(line1, line2);
  dialog_style.handle_expose = handle_expose;
  XDestroyWindow(ui.display, w);
  ui.main_window = 0;
  XFlush(ui.display);
}

void player_fail(int status, const std::string& line1, const char* line2, void (*after)()) {
  std::fprintf(stderr, "%s\n", line1.c_str());
  if (line2) std::fprintf(stderr, "%s\n", line2);
  if (after) after();
  std::fflush(stderr);
  if (error_box_wanted()) show_failure_box(line1.c_str(), line2 ? line2 : "");
  player_exit(status);
}
