// Until the shared dialogs exist: About and Info do nothing, the chooser
// reports Cancel, errors ring the bell.
#include "player/dialogs.h"

#include <cstring>

#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

void run_about() {}
void show_file_info() {}
int run_dither_chooser() { return -1; }
void report_error(const char*, const char*) { XBell(ui.display, 0); }

std::string shorten_path(const char* text, int limit) {
  if (text_width(text) <= limit) return text;
  const char* rest = text;
  while (*rest && text_width(rest) > limit) ++rest;
  for (int i = 0; i < 3 && *rest; ++i) ++rest;
  const char* slash = std::strchr(rest, '/');
  return std::string("...") + (slash ? slash : rest);
}
