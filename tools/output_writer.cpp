// decode_frames' output files (see tools/output_writer.h).
#include "tools/output_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "display/dither.h"

namespace {

constexpr int MOST_FILES = 4;
// Pieces handed to one writev at most.
constexpr int MOST_PIECES = IOV_MAX < 1024 ? IOV_MAX : 1024;

struct OutputFile {
  int fd = -1;
  std::string path;
};

// Module state.
struct Writer {
  // Per run: the open files (opened before the first show), whether a
  // thread writes, and the first failure.
  OutputFile files[MOST_FILES];
  int file_count = 0;
  bool threaded = false;
  std::string error;
  // The thread and the one picture handed over to it (guarded by `lock`):
  // `busy` while it is being written.
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  ShownOutput job;
  bool busy = false;
  bool quit = false;
};
Writer writer;

std::string failure(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// Writes every byte of `pieces` to `fd`, going on after short writes; 0 or
// the errno of the failure.
int write_fully(int fd, std::vector<iovec>& pieces) {
  std::size_t first = 0;
  while (first < pieces.size()) {
    const int n = static_cast<int>(pieces.size() - first < static_cast<std::size_t>(MOST_PIECES)
                                       ? pieces.size() - first
                                       : MOST_PIECES);
    ssize_t done = writev(fd, &pieces[first], n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    while (first < pieces.size() && static_cast<std::size_t>(done) >= pieces[first].iov_len) {
      done -= static_cast<ssize_t>(pieces[first].iov_len);
      ++first;
    }
    if (done > 0) {
      pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
      pieces[first].iov_len -= static_cast<std::size_t>(done);
    }
  }
  return 0;
}

void add(std::vector<iovec>& pieces, const void* bytes, std::size_t n) {
  if (n > 0) pieces.push_back(iovec{const_cast<void*>(bytes), n});
}

// `rows` rows of `row_bytes` at `stride` apart: one piece when they touch.
void add_rows(std::vector<iovec>& pieces, const unsigned char* p, int rows, int row_bytes, int stride) {
  if (row_bytes == stride) return add(pieces, p, static_cast<std::size_t>(rows) * row_bytes);
  for (int y = 0; y < rows; ++y) add(pieces, p + static_cast<std::size_t>(y) * stride, row_bytes);
}

// The writes of one show; the first failure ends them.
std::string write_shown(const ShownOutput& s) {
  std::vector<iovec> pieces;
  if (s.y4m >= 0) {
    static const char FRAME[] = "FRAME\n";
    add(pieces, s.header.data(), s.header.size());
    add(pieces, FRAME, sizeof FRAME - 1);
    const int cw = (s.crop_width + 1) / 2, ch = (s.crop_height + 1) / 2, cs = s.width / 2;
    add_rows(pieces, s.luma, s.crop_height, s.crop_width, s.width);
    add_rows(pieces, s.cb, ch, cw, cs);
    add_rows(pieces, s.cr, ch, cw, cs);
    const OutputFile& f = writer.files[s.y4m];
    if (const int e = write_fully(f.fd, pieces)) return failure(f.path, e);
  }
  if (s.raw >= 0) {
    pieces.clear();
    add(pieces, s.display, s.display_bytes);
    const OutputFile& f = writer.files[s.raw];
    if (const int e = write_fully(f.fd, pieces)) return failure(f.path, e);
  }
  if (!s.ppm_path.empty()) {
    const RgbImage img = render_display_rgb(s.mode, s.display, s.rows, s.cols);
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", img.width, img.height);
    const int fd = open(s.ppm_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure(s.ppm_path, errno);
    pieces.clear();
    add(pieces, header, static_cast<std::size_t>(n));
    add(pieces, img.rgb.data(), img.rgb.size());
    int e = write_fully(fd, pieces);
    if (close(fd) != 0 && e == 0) e = errno;
    if (e != 0) return failure(s.ppm_path, e);
  }
  return std::string();
}

void writer_main() {
  std::unique_lock<std::mutex> held(writer.lock);
  for (;;) {
    writer.changed.wait(held, [] { return writer.busy || writer.quit; });
    if (!writer.busy) return;
    if (writer.error.empty()) {
      const ShownOutput job = writer.job;
      held.unlock();
      std::string e = write_shown(job);
      held.lock();
      if (writer.error.empty()) writer.error = std::move(e);
    }
    writer.busy = false;
    writer.changed.notify_all();
  }
}

// At exit (also after an error): what was handed over is written, the
// thread ends before the process's objects go.
void stop_writer() {
  if (!writer.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> held(writer.lock);
    writer.quit = true;
  }
  writer.changed.notify_all();
  writer.thread.join();
}

}  // namespace

void output_start(bool thread) {
  writer.threaded = thread;
  if (!thread || writer.thread.joinable()) return;
  writer.thread = std::thread(writer_main);
  std::atexit(stop_writer);
}

int output_open(const char* path) {
  if (writer.file_count == MOST_FILES) return -1;
  OutputFile& f = writer.files[writer.file_count];
  const bool standard = std::strcmp(path, "-") == 0;
  f.path = standard ? "standard output" : path;
  f.fd = standard ? STDOUT_FILENO : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f.fd < 0) {
    writer.error = failure(f.path, errno);
    return -1;
  }
  return writer.file_count++;
}

bool output_show(const ShownOutput& shown) {
  if (!writer.threaded) {
    if (writer.error.empty()) writer.error = write_shown(shown);
    return writer.error.empty();
  }
  std::unique_lock<std::mutex> held(writer.lock);
  writer.changed.wait(held, [] { return !writer.busy; });
  if (!writer.error.empty()) return false;
  writer.job = shown;
  writer.busy = true;
  writer.changed.notify_all();
  return true;
}

bool output_settle() {
  if (writer.threaded) {
    std::unique_lock<std::mutex> held(writer.lock);
    writer.changed.wait(held, [] { return !writer.busy; });
  }
  return writer.error.empty();
}

bool output_finish() {
  output_settle();
  stop_writer();
  for (int i = 0; i < writer.file_count; ++i) {
    OutputFile& f = writer.files[i];
    if (f.fd >= 0 && close(f.fd) != 0 && writer.error.empty()) writer.error = failure(f.path, errno);
    f.fd = -1;
  }
  writer.file_count = 0;
  return writer.error.empty();
}

const std::string& output_error() { return writer.error; }
