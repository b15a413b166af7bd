// The command-line conventions both programs share: an option is recognised
// by its leading characters, the prefixes tried in a fixed table order and
// the first match deciding (so "-loo" loops and "-lo" sets the lowlight
// colour); the program's name is argument zero behind its last "/"; the
// display is found by a pre-scan before any option is applied, so that the
// resources can be read from it first.
//
// Each program keeps its own prefix table (records with `prefix` and
// `length`, plus whatever the program does with a match) and its own usage
// text. X-free, in a library of its own (toolkit_options), so that the
// browser's option parsing stays testable without a display.
#pragma once

#include <cstddef>

// Whether `arg` begins with the first `length` characters of `prefix`, or,
// with length 0, equals all of it.
bool option_matches(const char* arg, const char* prefix, int length);

// The first entry of `table` whose prefix `arg` matches, or nullptr.
template <typename Entry, std::size_t N>
const Entry* match_option(const Entry (&table)[N], const char* arg) {
  for (const Entry& e : table)
    if (option_matches(arg, e.prefix, e.length)) return &e;
  return nullptr;
}

// argv[0] behind its last '/', or all of it; `fallback` without argv[0].
const char* program_base_name(const char* argv0, const char* fallback);

// The display pre-scan: for i in 1..argc-2, the first argument beginning with
// "-dis" names the display in the argument after it. nullptr when none.
const char* prescan_display(int argc, const char* const* argv);
