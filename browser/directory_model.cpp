/*
 * Works out what the browser shows of a directory, without any X calls. The path is cut into
 * positions by split_path_pieces, and the component, name and ancestor functions index with them,
 * so path and pieces must belong together. Entries are read from "." with a type character in
 * front, which sorting uses to put directories first. Typed keys and clicks are decided purely
 * from the values passed in.
 */
#include "browser/directory_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

char entry_type_of(const char* name) {
  struct stat st;
  // A name stat cannot follow, such as a dangling link, is still listed, as ENTRY_OTHER.
  if (stat(name, &st) != 0) return ENTRY_OTHER;
  if (S_ISDIR(st.st_mode)) return ENTRY_DIRECTORY;
  if (S_ISCHR(st.st_mode)) return ENTRY_CHAR_DEVICE;
  if (S_ISFIFO(st.st_mode)) return ENTRY_FIFO;
  if (S_ISSOCK(st.st_mode)) return ENTRY_SOCKET;
  return ENTRY_OTHER;
}

std::string current_directory_path() {
  std::vector<char> buf(264);
  // Doubles the buffer while getcwd reports it too small (264, 528, 1056 and so on); other errors
  // give the empty string.
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  std::string path = buf.data();
  // The root already is "/" and gets no second slash.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Each position is the start of a component, and the last one closes the component before it:
// "/usr/video/" gives 0, 1, 5, 11, which is three components.
PathPieces split_path_pieces(const std::string& path) {
  PathPieces p;
  p.pieces.push_back(0);
  while (static_cast<int>(p.pieces.size()) < MAX_PATH_PIECES) {
    std::size_t slash = path.find('/', p.pieces.back());
    if (slash == std::string::npos) break;
    p.pieces.push_back(slash + 1);
    if (slash + 1 >= path.size()) break;  // the empty piece behind the last "/"
  }
  return p;
}

std::string path_component(const std::string& path, const PathPieces& p, int k) {
  if (k < 0 || k + 1 >= static_cast<int>(p.pieces.size())) return std::string();
  return path.substr(p.pieces[k], p.pieces[k + 1] - p.pieces[k]);
}

std::string directory_name(const std::string& path, const PathPieces& p) {
  int n = p.component_count();
  if (n < 1) return path;
  return path.substr(p.pieces[n - 1]);
}

// For "/usr/video/" row 1 keeps two components, "/usr/", and returns "/usr"; row 2 keeps only "/",
// which is emptied and then restored. Needs at least one component and a row of 0 or more, since
// p.pieces[keep] is not range-checked.
std::string ancestor_path(const std::string& path, const PathPieces& p, int row) {
  int n = p.component_count();
  int keep = n - row;  // components 0 … n−1−row
  if (keep < 1) keep = 1;
  std::string result = path.substr(0, p.pieces[keep]);
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result.empty() ? std::string(1, '/') : result;
}

bool read_entries(std::vector<std::string>& entries, std::FILE* err) {
  entries.clear();
  DIR* dir = opendir(".");
  if (!dir) return false;
  while (struct dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    // The bare name is given to stat, which works because the directory being read is the working
    // directory.
    std::string entry(1, entry_type_of(d->d_name));
    entry += d->d_name;
    entries.push_back(std::move(entry));
    if (static_cast<int>(entries.size()) >= MAXNAMES) {
      std::fprintf(err, "\n%s: Too much directory entries.\n", "reelbox");
      std::fprintf(err, "Set MAXNAMES higher and recompile.\n");
      break;
    }
  }
  closedir(dir);
  return true;
}

void sort_entries(std::vector<std::string>& entries) {
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    bool da = a[0] == ENTRY_DIRECTORY, db = b[0] == ENTRY_DIRECTORY;
    if (da != db) return da;
    // Skips the type character, so devices, sockets and plain files mix in one order by name.
    return std::strcmp(a.c_str() + 1, b.c_str() + 1) < 0;
  });
}

std::uint64_t modification_time(const std::string& path, std::uint64_t fallback) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fallback;
  return static_cast<std::uint64_t>(st.st_mtime);
}

std::string file_counter_text(int count) {
  if (count == 1) return "1 file";
  return std::to_string(count) + " files";
}

int apply_typed_key(std::string& typed, char c) {
  // Where char is signed, bytes above 0x7F would be negative; as unsigned they reach the default
  // case and are refused.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u <= 0x7E) {
    if (u == '/' || typed.size() >= MAX_TYPED_NAME) return -1;
    typed += c;
    return 0;
  }
  switch (u) {
    case 0x08: case 0x7F:  // Backspace, Delete
      if (typed.empty()) return -1;
      typed.pop_back();
      return 0;
    case 0x15: case 0x0B:  // Control-U, Control-K
      typed.clear();
      return 0;
    default:
      return -1;
  }
}

ClickResult classify_click(int y, int line_height, int top, int count, int selection,
                           std::uint32_t time, std::uint32_t last_time, int last_entry) {
  // With a line height of 18 and top 10, a click at y 40 is row 2, entry 12.
  int row = y / line_height;
  int hit = top + row;
  int i = hit < count ? hit : selection;  // below the last entry: keep the selection
  // Testing hit keeps a click in the blank area from completing a double click on the selected
  // entry. The unsigned difference survives a wrap of the clock: 0x64 minus 0xFFFFFF00 is 356 ms,
  // still within the limit.
  if (hit < count && last_entry >= 0 && i == last_entry &&
      static_cast<std::uint32_t>(time - last_time) <= DOUBLE_CLICK_MS)
    return {i, true, false};
  // A negative i here means a click below the last entry with nothing selected.
  if (count == 0 || i < 0) return {-1, false, true};
  return {i, false, false};
}
