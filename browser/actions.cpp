// What the six buttons and the path window do: About, the dither chooser,
// Info, launching the player, deleting after a question, Quit, and the
// ancestor menu under the "Path:" line.
#include "browser/browser.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

#include "browser/player_launch.h"
#include "display/dither_mode.h"
#include "probe/file_facts.h"
#include "probe/probe.h"
#include "browser/browser_dialogs.h"
#include "toolkit/dialogs.h"
#include "toolkit/ui_context.h"
#include "toolkit/visuals.h"
#include "toolkit/widgets.h"

namespace {

constexpr const char* NOT_MPEG = "does not look like a MPEG-I-videofile !";
// The player's own refusal of MPEG-2 video it does not decode (ISO/IEC
// 13818-2 chrominance other than 4:2:0, by the probe's sequence extension),
// shown instead of starting a player that would end at once; nullptr for
// what it plays.
const char* mpeg2_refusal(const StreamInfo& info) {
  if (!info.mpeg2) return nullptr;
  switch (info.chroma_format) {
    case 1: return nullptr;
    case 2: return "4:2:2 video is not supported";
    case 3: return "4:4:4 video is not supported";
    default: return "MPEG-2 video of a reserved chroma format is not supported";
  }
}

}  // namespace

int press_browser_button(int x, int y) {
  for (int b = 0; b < BB_COUNT; ++b) {
    const PBUTT& p = browser.buttons[b];
    if (x >= p.x && x <= p.x + p.width && y >= p.y && y <= p.y + p.height)
      return track_button_press(&browser.buttons[b]) ? b : -1;
  }
  return -1;
}

void run_browser_button(int index) {
  switch (index) {
    case BB_ABOUT:
      show_about_dialog();
      break;
    case BB_DITHER:
      choose_dither();
      break;
    case BB_INFO:
      show_browser_info();
      break;
    case BB_PLAY:
      if (browser.selected_name.size() >= 2) start_player(browser.selected_name);
      break;
    case BB_DELETE:
      delete_selected();
      break;
    case BB_QUIT:
      browser.quit = true;
      break;
    default:
      break;
  }
}

void start_player(const std::string& name) {
  StreamInfo info;
  // Only regular files reach the probe; FIFOs and devices are never opened.
  if (!probe_allowed(name.c_str()) || probe_stream(&info, name.c_str()) != PROBE_OK) {
    show_error(browser.selected_name.c_str(), NOT_MPEG);
    return;
  }
  if (const char* why = mpeg2_refusal(info)) {
    show_error(browser.selected_name.c_str(), why);
    return;
  }
  int exec_error = 0;
  pid_t pid =
      spawn_player(player_arguments(browser.settings, name), browser.base_name, &exec_error);
  if (pid < 0) return;
  if (exec_error) {
    const std::string line1 = "couldn't start " + browser.settings.player;
    show_error(line1.c_str(), std::strerror(exec_error));
    return;
  }
  define_window_cursor(ui.main_window, ui.busy_cursor);
  XFlush(ui.display);
  define_window_cursor(ui.main_window, ui.arrow_cursor);
}

void delete_selected() {
  if (!ask_question("Do you really want to delete ?", browser.selected_name.c_str())) return;
  if (!browser.selected_name.empty()) unlink(browser.selected_name.c_str());
  read_directory();
}

void choose_dither() {
  int position = run_dither_chooser(browser.settings.dither.c_str());
  if (position < 0 || position >= DITHER_WORD_COUNT) return;  // Cancel
  std::string w = dither_words[position].word;
  // Accepted: what the player can show on this screen (the palette modes
  // also on a TrueColor screen of depth 15 or more, through its table).
  if (w == "color" && !screen_shows_full_colour()) {
    show_error("Unable to detect full-color-display.", "");
  } else if (w != "mono" && w != "threshold" && !screen_shows_palette_modes()) {
    show_error("Unable to detect color-display.", "");
  } else {
    browser.settings.dither = w;
  }
}

void show_browser_info() {
  const std::string& dir = browser.path;
  const std::string& name = browser.selected_name;
  if (name.empty()) {
    show_error("Unable to access file :", dir.c_str());
    return;
  }
  std::string full = dir + name;
  StreamInfo info;
  if (!probe_allowed(full.c_str()) || probe_stream(&info, full.c_str()) != PROBE_OK) {
    show_error(name.c_str(), NOT_MPEG);
    return;
  }
  FileFacts facts;
  if (file_facts_for_entry(&facts, dir, name) != FACTS_OK) {
    show_error("Unable to access file :", full.c_str());
    return;
  }
  // MPEG-2 video: one more row, as in the player's Info.
  const std::string video = mpeg2_video_text(info);
  set_info_rows(video.empty() ? std::vector<InfoRow>{} : std::vector<InfoRow>{{"Video:  ", video}});
  show_info_dialog(facts);
}

void redraw_path_window() {
  XClearWindow(ui.display, browser.path_window);
  XSetForeground(ui.display, ui.gc, ui.foreground_pixel);
  draw_string(browser.path_window, 3, ui.current_font->ascent + 1,
              end_with_ellipsis(browser.dir_name, path_window_width() - 6));
}

void show_ancestor_menu(int, int) {
  Display* d = ui.display;
  const int n = browser.pieces.component_count();
  const int lh = browser.line_height;
  const int width = path_window_width();
  if (n < 1) return;
  Window menu = XCreateSimpleWindow(d, ui.main_window, 45, 30, width, n * lh, 2,
                                    ui.foreground_pixel, ui.plane_pixel);
  if (!menu) fatal_error("can't create path window");
  XMapRaised(d, menu);
  // Drawing right after mapping: wait until the server has the window shown.
  XSync(d, False);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  for (int r = 0; r < n; ++r) {
    std::string c = path_component(browser.path, browser.pieces, n - 1 - r);
    draw_string(menu, 3, r * lh + ui.current_font->ascent + 1, end_with_ellipsis(c, width - 6));
  }
  XFlush(d);
  XSetFunction(d, ui.gc, GXinvert);
  XSetPlaneMask(d, ui.gc, ui.foreground_pixel ^ ui.plane_pixel);
  int h = -1, c = 0;
  int px, py;
  while (button1_down_at(menu, &px, &py)) {
    c = py / lh;
    if (c < 0) c = 0;
    if (c > n - 1) c = n - 1;
    if (c != h) {
      if (h >= 0) XFillRectangle(d, menu, ui.gc, 0, h * lh, width, lh);
      XFillRectangle(d, menu, ui.gc, 0, c * lh, width, lh);
      h = c;
      XFlush(d);
    }
  }
  XSetFunction(d, ui.gc, GXcopy);
  XSetPlaneMask(d, ui.gc, AllPlanes);
  XDestroyWindow(d, menu);
  XFlush(d);
  if (c == 0) return;
  std::string target = ancestor_path(browser.path, browser.pieces, c);
  if (chdir(target.c_str()) != 0) {
    show_error("Unable to change to directory :", target.c_str());
    return;
  }
  read_directory();
}
