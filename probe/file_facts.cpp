// File facts from stat(2), getpwuid(3), localtime(3) and asctime(3).
#include "probe/file_facts.h"

#include "probe/probe.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns one file's stat record into the display strings of a FileFacts, and the stream probe's
// numbers into a StreamFacts. One gathering function splits a path into directory and name, the
// other is given both; each then stats the joined path and passes the record to
// file_facts_from_stat, which fills the remaining fields through the small formatters. Directory,
// name and path are stored before stat, so when it fails they are set while the other fields keep
// what they held.
constexpr const char* STDIN_NAME = "<stdin>";

// The width is a minimum: a ten-digit size in a nine-character field widens the text and loses no
// digit.
std::string left_justified(long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%-*lld", width, value);
  return text;
}

}  // namespace

const char* file_type_word(mode_t mode) {
  if (S_ISDIR(mode)) return "Directory";
  if (S_ISCHR(mode)) return "Character special";
  if (S_ISSOCK(mode)) return "Socket";
  if (S_ISFIFO(mode)) return "Fifo";
  if (S_ISREG(mode)) return "Regular";
  return "Unknown";
}

int file_is_special(mode_t mode) { return S_ISCHR(mode) || S_ISSOCK(mode) ? 1 : 0; }

std::string file_mode_letters(mode_t mode) {
  static constexpr mode_t bits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                     S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  static constexpr char letters[] = "RWXRWXRWX";
  std::string text(9, '-');
  // Only the nine permission bits are tested, so set-uid, set-gid and sticky do not show: 04755
  // reads "RWXR-XR-X".
  for (int i = 0; i < 9; ++i)
    if (mode & bits[i]) text[i] = letters[i];
  return text;
}

std::string file_links_text(long long links) { return left_justified(links, 3); }

std::string file_size_text(long long size) { return left_justified(size, 9); }

std::string file_owner_text(uid_t uid) {
  // The record lies in storage the C library may reuse at the next lookup; returning a std::string
  // copies the name out in time.
  const struct passwd* account = getpwuid(uid);
  if (account != nullptr && account->pw_name != nullptr) return account->pw_name;
  return std::to_string(static_cast<unsigned long long>(uid));
}

std::string file_time_cut(const char* asctime_text) {
  std::string text = asctime_text ? asctime_text : "";
  if (text.size() < 4) return text;
  text.erase(0, 4);
  std::size_t first = text.find(':');
  // In "Jun 30 21:49:08 1993" the colons stand at 9 and 12, so 12 characters remain. With fewer
  // than two colons, npos carries through and nothing more is cut.
  std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second != std::string::npos) text.erase(second);
  return text;
}

std::string file_time_text(std::time_t when) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return "?";
  char text[64];  // asctime_r needs 26; glibc refuses years that do not fit
  if (asctime_r(&local, text) == nullptr) return "?";
  return file_time_cut(text);
}

std::string file_path_directory(const std::string& file_name) {
  std::size_t slash = file_name.rfind('/');
  if (slash != std::string::npos) return file_name.substr(0, slash + 1);
  std::string directory = "./";
  // With a null buffer the C library allocates the result, hence the free. If the call fails, "./"
  // stands.
  if (char* cwd = getcwd(nullptr, 0)) {
    directory = cwd;
    std::free(cwd);
    if (directory.empty() || directory.back() != '/') directory += '/';
  }
  return directory;
}

std::string file_path_name(const std::string& file_name) {
  std::size_t slash = file_name.rfind('/');
  return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

void file_facts_from_stat(FileFacts* facts, const struct stat& st) {
  facts->type = file_type_word(st.st_mode);
  facts->special = file_is_special(st.st_mode);
  facts->mode = file_mode_letters(st.st_mode);
  facts->links = file_links_text(static_cast<long long>(st.st_nlink));
  facts->owner = file_owner_text(st.st_uid);
  facts->time = file_time_text(st.st_mtime);
  facts->size = facts->special ? std::string() : file_size_text(static_cast<long long>(st.st_size));
}

int file_facts_for_entry(FileFacts* facts, const std::string& directory, const std::string& name) {
  facts->directory = directory;
  facts->name = name;
  facts->path = directory + name;
  // Without this test an empty name would stat the directory itself and report its facts.
  if (name.empty()) return FACTS_NO_NAME;
  struct stat st;
  if (stat(facts->path.c_str(), &st) != 0) return FACTS_NO_ACCESS;
  file_facts_from_stat(facts, st);
  return FACTS_OK;
}

int file_facts_for_path(FileFacts* facts, const char* file_name) {
  if (file_name == nullptr || std::strcmp(file_name, STDIN_NAME) == 0) return FACTS_STDIN;
  std::string whole = file_name;
  facts->directory = file_path_directory(whole);
  facts->name = file_path_name(whole);
  facts->path = facts->directory + facts->name;
  struct stat st;
  if (stat(facts->path.c_str(), &st) != 0) return FACTS_NO_ACCESS;
  file_facts_from_stat(facts, st);
  return FACTS_OK;
}

int stream_facts_for_path(StreamFacts* facts, const char* path) {
  StreamInfo info;
  int result = probe_stream(&info, path);
  if (result != PROBE_OK) {
    // probe_stream writes info only on PROBE_OK, so its fields must not be read here.
    for (std::string* text : {&facts->width, &facts->height, &facts->rate, &facts->stream}) text->assign(1, '?');
    return result;
  }
  facts->width = std::to_string(info.horizontal_size);
  facts->height = std::to_string(info.vertical_size);
  facts->rate = std::to_string(info.picture_rate);
  // xing is 1 when the first group's closed_gop bit is clear; data ending before that bit leaves 0
  // and reads "IPB".
  facts->stream = info.xing == 1 ? "XING" : "IPB";
  return result;
}
