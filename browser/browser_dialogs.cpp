#include "browser/browser_dialogs.h"

#include <string>

#include "display/dither_mode.h"
#include "toolkit/desktop.h"
#include "toolkit/dialogs.h"
#include "toolkit/widgets.h"

DialogStyle browser_dialog_style(void (*handle_expose)(XEvent*),
                                 void (*handle_configure)(XEvent*)) {
  static const std::string about = std::string("reelbox ") + suite_version();
  return DialogStyle{"reelbox", 240, 35, 205, 240, 205, 240, true, true, handle_expose,
                     handle_configure, about.c_str()};
}

void show_about_dialog() {
  Window w = create_about_dialog();
  draw_about_dialog();
  run_dialog(w);
}

Window create_browser_dither_dialog(const char* current_word) {
  Window w = create_dither_dialog(dither_chooser_labels());
  const int current = dither_word_position(current_word);
  if (current >= 0) select_radio(dither_dialog_group(), current);
  return w;
}

int run_dither_chooser(const char* current_word) {
  Window w = create_browser_dither_dialog(current_word);
  draw_dither_dialog();
  if (run_dialog(w) != 0) return -1;
  return selected_radio(dither_dialog_group());
}

bool ask_question(const char* line1, const char* line2) {
  return show_question(line1, line2) == 0;
}

void show_info_dialog(const FileFacts& facts) {
  // The stream values are probed at every draw.
  auto fill = [](void* context, InfoStreamValues* values) {
    StreamFacts f;
    stream_facts_for_path(&f, static_cast<const FileFacts*>(context)->path.c_str());
    *values = {f.width, f.height, f.rate, f.stream};
  };
  Window w = create_info_dialog(facts.special, facts.directory.c_str(), facts.name.c_str(),
                                facts.type.c_str(), facts.mode.c_str(), facts.links.c_str(),
                                facts.owner.c_str(), facts.time.c_str(), facts.size.c_str(),
                                {fill, const_cast<FileFacts*>(&facts)});
  draw_info_dialog();
  run_dialog(w);
}
