// The reader thread (see container/input_reader.h).
#include "container/input_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// The largest single read() of the thread.
constexpr std::size_t READ_CHUNK = 64 * 1024;

struct InputReader {
  // Set up once, read-only after.
  int fd = -1;
  int ready_fd = -1;
  std::vector<std::uint8_t> ring;
  // Shared between the thread and the taker, under `lock`: the held bytes
  // are ring[head, head + held) modulo its size. The thread writes only
  // outside them, the taker reads only inside them.
  mutable std::mutex lock;
  std::condition_variable room;  // the taker freed space
  std::size_t head = 0;
  std::size_t held = 0;
  bool ended = false;
  int error = 0;
  // The taker's own.
  ReaderWait wait;
  // The thread and the taker: the record goes with the last of them.
  std::atomic<int> shares{2};
  ~InputReader() {
    if (ready_fd >= 0) close(ready_fd);
  }
};

namespace {

void signal_ready(InputReader* r) {
  const std::uint64_t one = 1;
  // A full counter (never here) or an interrupted write: the descriptor
  // is readable either way.
  while (write(r->ready_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void drop_share(InputReader* r) {
  if (r->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
}

void read_loop(InputReader* r) {
  const std::size_t size = r->ring.size();
  for (;;) {
    std::size_t tail, space;
    {
      std::unique_lock<std::mutex> hold(r->lock);
      r->room.wait(hold, [r, size] { return r->held < size; });
      tail = (r->head + r->held) % size;
      // The free space after the tail, up to the ring's end.
      space = std::min(size - r->held, size - tail);
    }
    ssize_t n;
    do {
      n = read(r->fd, r->ring.data() + tail, std::min(space, READ_CHUNK));
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : 0;
    {
      std::lock_guard<std::mutex> hold(r->lock);
      if (n > 0) {
        r->held += static_cast<std::size_t>(n);
      } else {
        r->ended = true;
        r->error = error;
      }
    }
    signal_ready(r);
    if (n <= 0) break;
  }
  drop_share(r);
}

void wait_alone(void*, int ready_fd) {
  pollfd p{ready_fd, POLLIN, 0};
  poll(&p, 1, -1);
}

}  // namespace

InputReader* input_reader_start(int fd, std::size_t capacity) {
  auto* r = new (std::nothrow) InputReader;
  if (r == nullptr) return nullptr;
  r->fd = fd;
  r->ring.resize(capacity > 0 ? capacity : 1);
  r->ready_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  r->wait = {wait_alone, nullptr};
  if (r->ready_fd < 0) {
    delete r;
    return nullptr;
  }
  try {
    std::thread(read_loop, r).detach();
  } catch (const std::system_error&) {
    delete r;
    return nullptr;
  }
  return r;
}

long input_reader_take(InputReader* r, std::uint8_t* dst, long count) {
  const std::size_t size = r->ring.size();
  long got = 0;
  for (;;) {
    input_reader_clear(r);
    bool done;
    {
      std::lock_guard<std::mutex> hold(r->lock);
      while (got < count && r->held > 0) {
        const std::size_t n = std::min({static_cast<std::size_t>(count - got), r->held, size - r->head});
        std::memcpy(dst + got, r->ring.data() + r->head, n);
        r->head = (r->head + n) % size;
        r->held -= n;
        got += static_cast<long>(n);
      }
      done = got == count || r->ended;
      if (done && got == 0 && r->error != 0) got = -1;
    }
    r->room.notify_one();
    if (done) return got;
    r->wait.wait(r->wait.context, r->ready_fd);
  }
}

int input_reader_error(const InputReader* r) {
  std::lock_guard<std::mutex> hold(r->lock);
  return r->error;
}

int input_reader_ready_fd(const InputReader* r) { return r->ready_fd; }

void input_reader_clear(InputReader* r) {
  std::uint64_t count;
  while (read(r->ready_fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool input_reader_holds(InputReader* r, std::size_t bytes) {
  std::lock_guard<std::mutex> hold(r->lock);
  return r->ended || r->held >= std::min(bytes, r->ring.size());
}

std::int64_t input_reader_available(InputReader* r) {
  std::lock_guard<std::mutex> hold(r->lock);
  return r->ended ? -1 : static_cast<std::int64_t>(r->held);
}

void input_reader_set_wait(InputReader* r, ReaderWait wait) {
  r->wait = wait.wait != nullptr ? wait : ReaderWait{wait_alone, nullptr};
}

void input_reader_release(InputReader* r) { drop_share(r); }
