// The reader thread: bytes through a small ring arrive whole and in order
// whatever the writer's and the taker's pieces; a take that finds too few
// waits through the seam and the readiness descriptor tells when to look;
// the end and a failed read come after the bytes before them.
#include "container/input_reader.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "container/byte_source.h"
#include "tests/support/failing_terminal.h"

namespace {

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0;
}

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Writes `bytes` into `fd` in pieces of 1..`most` bytes with short pauses,
// then closes it.
std::thread write_in_pieces(int fd, const std::vector<std::uint8_t>& bytes, std::size_t most, unsigned seed) {
  return std::thread([fd, &bytes, most, seed] {
    std::mt19937 random(seed);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t piece = std::min<std::size_t>(1 + random() % most, bytes.size() - done);
      const ssize_t n = write(fd, bytes.data() + done, piece);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
      if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
  });
}

TEST(InputReader, BytesArriveWholeAndInOrderThroughTheRing) {
  const struct Case {
    std::size_t capacity, bytes, write_most, take_most;
  } cases[] = {
      {1000, 100000, 300, 700},       // takes larger than the writes, many wraps
      {1000, 100000, 4000, 50},       // writes larger than the ring
      {4 << 20, 3 << 20, 65536, 84000},  // the player's ring and buffer sizes
      {7, 5000, 3, 11},               // a take larger than the ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", take " + std::to_string(c.take_most));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::vector<std::uint8_t> sent = pattern(c.bytes);
    InputReader* reader = input_reader_start(fds[0], c.capacity);
    ASSERT_NE(reader, nullptr);
    std::thread writer = write_in_pieces(fds[1], sent, c.write_most, static_cast<unsigned>(c.capacity));
    std::vector<std::uint8_t> got;
    std::mt19937 random(1);
    std::vector<std::uint8_t> piece(c.take_most);
    for (;;) {
      const long want = static_cast<long>(1 + random() % c.take_most);
      const long n = input_reader_take(reader, piece.data(), want);
      ASSERT_GE(n, 0);
      got.insert(got.end(), piece.begin(), piece.begin() + n);
      if (n < want) break;  // only at the end
    }
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(input_reader_take(reader, piece.data(), 1), 0);
    EXPECT_EQ(input_reader_error(reader), 0);
    EXPECT_EQ(input_reader_available(reader), -1);
    input_reader_release(reader);
    close(fds[0]);
  }
}

// While the writer holds back, the descriptor stays quiet, the reader holds
// nothing, and a take waits through the seam (called until the bytes come);
// the bytes make the descriptor readable, and clearing it quiets it again.
TEST(InputReader, ATakeWaitsThroughTheSeamUntilTheBytesCome) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  InputReader* reader = input_reader_start(fds[0], 1 << 16);
  ASSERT_NE(reader, nullptr);
  const int ready = input_reader_ready_fd(reader);
  input_reader_clear(reader);
  EXPECT_FALSE(readable(ready, 50));
  EXPECT_FALSE(input_reader_holds(reader, 1));
  EXPECT_EQ(input_reader_available(reader), 0);

  std::atomic<int> waits{0};
  struct Seam {
    std::atomic<int>* waits;
    int writer;
    bool written = false;
  } seam{&waits, fds[1]};
  // The first wait lets the writer go on; every wait polls as the default
  // one does.
  input_reader_set_wait(reader, {[](void* context, int fd) {
                                   auto* s = static_cast<Seam*>(context);
                                   ++*s->waits;
                                   if (!s->written) {
                                     s->written = true;
                                     const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
                                     EXPECT_EQ(write(s->writer, bytes, 5), 5);
                                   }
                                   pollfd p{fd, POLLIN, 0};
                                   poll(&p, 1, -1);
                                 },
                                 &seam});
  std::uint8_t got[5] = {};
  EXPECT_EQ(input_reader_take(reader, got, 5), 5);
  EXPECT_GE(waits.load(), 1);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[4], 5);

  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  EXPECT_TRUE(readable(ready, 5000));
  EXPECT_TRUE(input_reader_holds(reader, 3));
  EXPECT_FALSE(input_reader_holds(reader, 4));
  EXPECT_EQ(input_reader_available(reader), 3);
  input_reader_clear(reader);
  EXPECT_FALSE(readable(ready, 0));
  // Through a byte source: what is held, and the end after it.
  close(fds[1]);
  EXPECT_TRUE(readable(ready, 5000));
  ByteSource source = source_from_reader(reader);
  std::uint8_t rest[8];
  EXPECT_EQ(source_read(source, rest, 8), 3);
  EXPECT_EQ(source.position, 3);
  EXPECT_EQ(source_read(source, rest, 8), 0);
  EXPECT_EQ(source.failed, 0);
  input_reader_release(reader);
  close(fds[0]);
}

// A read that fails (a terminal whose other side has closed: EIO) comes
// after the bytes before it: a take hands them out short, the next answers
// -1, and the errno is the failing read's, through a byte source too.
TEST(InputReader, AFailedReadComesAfterTheBytesBeforeIt) {
  const std::vector<std::uint8_t> sent = pattern(30000);
  FailingTerminal terminal(sent);
  ASSERT_TRUE(terminal.ok());
  InputReader* reader = input_reader_start(terminal.master(), 1 << 12);
  ASSERT_NE(reader, nullptr);
  ByteSource source = source_from_reader(reader);
  std::vector<std::uint8_t> got(40000);
  const long n = source_read(source, got.data(), static_cast<long>(got.size()));
  ASSERT_EQ(n, static_cast<long>(sent.size()));
  got.resize(sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(source.failed, 1);
  EXPECT_EQ(source.error, EIO);
  EXPECT_EQ(source_read(source, got.data(), 1), -1);
  EXPECT_EQ(input_reader_error(reader), EIO);
  input_reader_release(reader);
}

}  // namespace
