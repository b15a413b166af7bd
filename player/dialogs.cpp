// The player's calls into the shared dialogs.
#include "player/dialogs.h"

#include <cstring>

#include "display/dither_mode.h"
#include "display/x_display.h"
#include "player/settings.h"
#include "player/stream_summary.h"
#include "toolkit/desktop.h"
#include "probe/file_facts.h"
#include "toolkit/dialogs.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

DialogStyle player_dialog_style(void (*handle_expose)(XEvent*)) {
  static const std::string about = std::string(PLAYER_WORD) + " " + suite_version();
  return DialogStyle{"vistrel", 210, 20, 180, 210, 175, 200, false, false, handle_expose,
                     nullptr, about.c_str()};
}

InfoStreamSource probed_stream_values(const char* path) {
  auto fill = [](void* context, InfoStreamValues* values) {
    StreamFacts f;
    stream_facts_for_path(&f, static_cast<const char*>(context));
    *values = {f.width, f.height, f.rate, f.stream};
  };
  return {fill, const_cast<char*>(path)};
}

Window create_player_dither_dialog(int current_mode, const char* word) {
  Window w = create_dither_dialog(dither_chooser_labels());
  RBUTT* group = dither_dialog_group();
  const bool all_greyed = dither_needs_own_window(current_mode);
  for (int i = 0; i < DITHER_WORD_COUNT; i++)
    if (all_greyed || dither_needs_own_window(dither_words[i].mode)) set_radio_sensitive(group, i, 0);
  const int current = dither_word_position(word);
  if (current >= 0) {
    select_radio(group, current);
    set_radio_sensitive(group, current, 1);
  }
  return w;
}

void run_about() {
  Window w = create_about_dialog();
  draw_about_dialog();
  run_dialog(w);
}

void show_file_info(int rate_code, long pictures_seen) {
  FileFacts facts;
  switch (file_facts_for_path(&facts, player_settings.input_path)) {
    case FACTS_STDIN:
      show_error("Unable to stat stdin.", "");
      return;
    case FACTS_OK:
      break;
    default:
      show_error("Unable to access file :", facts.path.c_str());
      return;
  }
  const StreamSummary summary = summarise_stream(player_settings.input_path, rate_code, pictures_seen);
  std::vector<InfoRow> rows;
  if (summary.picture_rate > 0) rows.push_back({"Speed:  ", format_picture_rate(summary.picture_rate)});
  if (summary.length_seconds >= 0) rows.push_back({"Length: ", format_length(summary.length_seconds)});
  if (!summary.container.empty()) rows.push_back({"Format: ", summary.container});
  if (!summary.video.empty()) rows.push_back({"Video:  ", summary.video});
  rows.push_back({"Sound:  ", summary.sound.empty() ? "none" : summary.sound});
  if (!summary.passed_over.empty()) rows.push_back({"Other:  ", summary.passed_over});
  set_info_rows(rows);
  Window w = create_info_dialog(facts.special, facts.directory.c_str(), facts.name.c_str(),
                                facts.type.c_str(), facts.mode.c_str(), facts.links.c_str(),
                                facts.owner.c_str(), facts.time.c_str(), facts.size.c_str(),
                                probed_stream_values(player_settings.input_path));
  draw_info_dialog();
  run_dialog(w);
}

int run_dither_chooser() {
  Window w = create_player_dither_dialog(dither_mode, player_settings.dither_name);
  // On a TrueColor screen every mode the screen shows is offered but 2x2,
  // which doubles the window and is chosen at start only.
  if (!video_window_changes_with_mode())
    for (int i = 0; i < DITHER_WORD_COUNT; i++) {
      const int mode = dither_words[i].mode;
      const bool current = std::strcmp(dither_words[i].word, player_settings.dither_name) == 0;
      const bool full_colour = dither_mode_table[mode].family == DF_FULL_COLOUR;
      set_radio_sensitive(dither_dialog_group(), i,
                          current || (dither_scale(mode) == 1 &&
                                      (!full_colour || screen_shows_full_colour())));
    }
  draw_dither_dialog();
  if (run_dialog(w) != 0) return -1;
  return selected_radio(dither_dialog_group());
}

void report_error(const char* line1, const char* line2) { show_error(line1, line2); }

std::string shorten_path(const char* text, int limit) { return shorten_path_left(text, limit); }
