/*
 * Reads X resources as text, integer or boolean over the open ui.display; both converting readers
 * fetch the text through get_resource_string and leave *value alone when they return false.
 */
#include "toolkit/resources.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "toolkit/ui_context.h"

const char* get_resource_string(const char* program_word, const char* name) {
  return XGetDefault(ui.display, program_word, name);
}

bool get_resource_integer(const char* program_word, const char* name, long* value) {
  const char* text = get_resource_string(program_word, name);
  if (text == nullptr) return false;
  long converted = 0;
  // Parsed into a local first, so a failure cannot disturb the caller's default. Text after the
  // number is accepted: "12abc" gives 12.
  if (std::sscanf(text, "%ld", &converted) != 1) {
    std::fprintf(stderr, "%s: couldn't read integer value for %s resource\n", ui.program_name,
                 name);
    return false;
  }
  *value = converted;
  return true;
}

bool get_resource_boolean(const char* program_word, const char* name, bool* value) {
  const char* text = get_resource_string(program_word, name);
  if (text == nullptr) return false;
  *value = std::strcmp(text, "on") == 0 || std::strcmp(text, "1") == 0 ||
           std::strcmp(text, "true") == 0 || std::strcmp(text, "yes") == 0;
  return true;
}
