// File facts: the values the Info dialogs of the player and the browser show
// for one file — directory, name, type word, permission letters, link count,
// owner, modification time and size — computed from `stat`, formatted as the
// dialog lays them out. Pure POSIX, no X: the programs hand a filled
// FileFacts to the toolkit's Info dialog, and the width, height, rate and
// stream rows from probe_stream through StreamFacts at every redraw.
//
// Owns nothing; every call is independent.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

struct FileFacts {
  int special = 0;        // 1 for a character device or a socket: no Size row
  std::string directory;  // directory part of the path, always ends in "/"
  std::string name;       // last component of the path
  std::string path;       // directory + name: the path examined
  std::string type;       // a type word, see file_type_word
  std::string mode;       // nine permission letters, "RW-R--R--"
  std::string links;      // hard-link count, "%-3d"
  std::string owner;      // login name, or the numeric uid without an entry
  std::string time;       // modification time, 12 characters "Jun 30 21:49"
  std::string size;       // size in bytes, "%-9d"; empty for special files
};

// Results of the two gathering operations; callers choose the message.
enum FactsResult : int {
  FACTS_OK = 1,
  FACTS_STDIN = -1,      // the player's "<stdin>": nothing to stat
  FACTS_NO_ACCESS = -2,  // stat of facts->path failed
  FACTS_NO_NAME = -3     // empty name (nothing selected in the browser)
};

// The player's variant: `file_name` as the player opened it. Splits it into
// directory and name (file_path_directory / file_path_name), stats
// directory + name and fills `facts`. directory, name and path are filled
// on FACTS_NO_ACCESS too, so the caller can show the path it tried.
int file_facts_for_path(FileFacts* facts, const char* file_name);

// The browser's variant: `directory` ends in "/", `name` is the selected
// entry. The probe check before it is the browser's own.
int file_facts_for_entry(FileFacts* facts, const std::string& directory, const std::string& name);

// Fills the stat-derived values (type, special, mode, links, owner, time,
// size) of `facts` from `st`; directory, name and path are left alone.
void file_facts_from_stat(FileFacts* facts, const struct stat& st);

// The four rows the Info dialog takes from the probe each time it draws.
struct StreamFacts {
  std::string width;   // horizontal_size, "%d"
  std::string height;  // vertical_size, "%d"
  std::string rate;    // the picture_rate code, "%d", not a frequency
  std::string stream;  // "XING" when xing is 1, else "IPB"
};

// Probes `path` (probe_stream) and fills the four texts; each is "?" when the
// probe does not return PROBE_OK. Returns the probe's result.
int stream_facts_for_path(StreamFacts* facts, const char* path);

// The pure helpers behind the record.

// "Directory", "Character special", "Socket", "Fifo", "Regular", "Unknown".
const char* file_type_word(mode_t mode);
// 1 for a character device or a socket, else 0.
int file_is_special(mode_t mode);
// Owner, group, others; each "R"/"-", "W"/"-", "X"/"-": 0644 -> "RW-R--R--".
std::string file_mode_letters(mode_t mode);
// Left-justified in 3 characters: 12 -> "12 ".
std::string file_links_text(long long links);
// Left-justified in 9 characters: 1234 -> "1234     ".
std::string file_size_text(long long size);
// The login name of `uid`, or its number when the account database has none.
std::string file_owner_text(uid_t uid);
// Local time of `when` in the C library's asctime text, cut by
// file_time_cut; "?" when the time cannot be converted.
std::string file_time_text(std::time_t when);
// Cuts an asctime text ("Wed Jun 30 21:49:08 1993\n"): drops the weekday and
// its blank and stops before the second colon -> "Jun 30 21:49".
std::string file_time_cut(const char* asctime_text);
// Everything up to and including the last "/", or the current working
// directory followed by "/" when there is none ("/" itself is not doubled).
std::string file_path_directory(const std::string& file_name);
// Everything after the last "/" (the whole name when there is none).
std::string file_path_name(const std::string& file_name);
