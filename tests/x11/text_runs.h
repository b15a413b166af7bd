// The pieces a text other than ASCII is drawn in on the test servers: the
// programs' font sets take Helvetica 12 for ISO 8859-1 and ISO 10646-1 and
// the 7x13 fixed font for the charsets Helvetica lacks (ISO 8859-5 among
// them; its glyphs are those of the fixed font's ISO 10646-1 form, which the
// test draws by code point). Helvetica's ISO 10646-1 form has no U+FFFD and
// draws its default character for it.
#pragma once

#include <string>

#include "x11_driver.h"

namespace text_runs {

inline x11::TextRun latin1(const std::string& bytes, bool bold = false) {
  return {std::string("-adobe-helvetica-") + (bold ? "bold" : "medium") +
              "-r-normal--12-120-75-75-p-*-iso8859-1",
          bytes};
}
inline x11::TextRun helvetica_10646(const std::u32string& characters, bool bold = false) {
  return {std::string("-adobe-helvetica-") + (bold ? "bold" : "medium") +
              "-r-normal--12-120-75-75-p-*-iso10646-1",
          x11::two_byte_text(characters), true};
}
inline x11::TextRun fixed_10646(const std::u32string& characters, bool bold = false) {
  return {std::string("-misc-fixed-") + (bold ? "bold" : "medium") +
              "-r-normal--13-120-75-75-c-70-iso10646-1",
          x11::two_byte_text(characters), true};
}

}  // namespace text_runs
