#include "browser/browser_dialogs.h"

#include "display/dither_mode.h"
#include <string>

#include "toolkit/desktop.h"
#include "toolkit/dialogs.h"

DialogStyle browser_dialog_style(void (*handle_expose)(XEvent*),
                                 void (*handle_configure)(XEvent*)) {
  static const std::string about = std::string("reelbox ") + suite_version();
  return DialogStyle{"reelbox", 240, 35, 205, 240, 205, 240, false, true, true, handle_expose,
                     handle_configure, about.c_str()};
}

void show_about_dialog() {
  Window w = create_about_dialog();
  draw_about_dialog();
  run_dialog(w);
}

int run_dither_chooser(const char* current_word) {
  // The browser's style greys nothing; the mode only matters to the player.
  Window w = create_dither_dialog(dither_mode_for_word(current_word), current_word);
  draw_dither_dialog();
  if (run_dialog(w) != 0) return -1;
  return selected_radio(dither_dialog_group());
}

bool ask_question(const char* line1, const char* line2) {
  return show_question(line1, line2) == 0;
}

void show_info_dialog(const FileFacts& facts) {
  Window w = create_info_dialog(facts, facts.path.c_str());
  draw_info_dialog();
  run_dialog(w);
}
