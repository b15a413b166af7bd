// What the browser knows about the directory it shows, without X.
//
// The current directory path (always ending in "/", held in a growing
// string, so no path is ever too long for it), its pieces for the ancestor
// menu, the entries read from "." with their type characters, the sorting,
// the MAXNAMES limit, the modification-time check, the typed name and its
// key handling, and the click arithmetic of the list. The X side
// (file_list.cpp, browser_window.cpp) draws what this holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

constexpr int MAXNAMES = 1000;        // entries shown per directory
constexpr int MAX_PATH_PIECES = 30;   // positions kept for the ancestor menu
constexpr int MAX_TYPED_NAME = 39;    // characters of the typed name
constexpr std::uint32_t DOUBLE_CLICK_MS = 499;

// Type characters of the entries (stat follows symbolic links).
constexpr char ENTRY_DIRECTORY = 'd';
constexpr char ENTRY_CHAR_DEVICE = 'c';
constexpr char ENTRY_FIFO = 'f';
constexpr char ENTRY_SOCKET = 's';
constexpr char ENTRY_OTHER = ' ';
// Two more pictures exist for these, which the reader never assigns.
constexpr char ENTRY_BLOCK_PICTURE = 'b';
constexpr char ENTRY_LINK_PICTURE = 'l';

// The type character of an entry: `stat` only, never opening it, so FIFOs and
// devices cannot block the reading.
char entry_type_of(const char* name);

// The working directory with a trailing "/"; empty when it cannot be found.
std::string current_directory_path();

// Positions in `path` (see split_path_pieces) and what they give.
struct PathPieces {
  std::vector<std::size_t> pieces;  // piece 0 is 0; at most MAX_PATH_PIECES
  int component_count() const { return static_cast<int>(pieces.size()) - 1; }
};
PathPieces split_path_pieces(const std::string& path);
// Component k (0 ≤ k < n), its trailing "/" included; component 0 is "/".
std::string path_component(const std::string& path, const PathPieces& p, int k);
// From piece n − 1 to the end: "video/" for /usr/video/, "/" for the root.
std::string directory_name(const std::string& path, const PathPieces& p);
// The directory chosen by menu row `row` (row 0 = the current directory):
// components 0 … n−1−row without the final "/", "/" when that leaves nothing.
std::string ancestor_path(const std::string& path, const PathPieces& p, int row);

// Reads "." into `entries` (type character + name, "." and ".." skipped), at
// most MAXNAMES; on reaching the limit the two MAXNAMES lines go to `err`.
// Returns false when "." cannot be opened. Does not sort.
bool read_entries(std::vector<std::string>& entries, std::FILE* err);
// Directories first, then byte order of the names (capitals before small).
void sort_entries(std::vector<std::string>& entries);

// The modification time of `path`, or `fallback` when stat fails.
std::uint64_t modification_time(const std::string& path, std::uint64_t fallback);

// "1 file", else "%d files".
std::string file_counter_text(int count);

// The typed name: printable characters other than "/" (so no blank), at most
// MAX_TYPED_NAME; Backspace/Delete remove one, Control-U/Control-K empty it.
// Returns 0 when the key was taken, −1 when refused (the caller rings).
int apply_typed_key(std::string& typed, char c);

// A button-1 click in the list, as arithmetic. `top`, `rows`, `count`,
// `selection` describe the list; `last_time`/`last_entry` the last single
// click (last_entry −1 when there was none).
struct ClickResult {
  int index;         // the entry the click acts on, −1 when ignored
  bool double_click;
  bool ignored;      // no entry to select: nothing happens at all
};
ClickResult classify_click(int y, int line_height, int top, int count, int selection,
                           std::uint32_t time, std::uint32_t last_time, int last_entry);
