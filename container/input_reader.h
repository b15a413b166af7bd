// A reader thread for an input whose reads may block for as long as its
// writer likes: a pipe, a FIFO, a character device, standard input. The
// thread reads the descriptor into a bounded buffer; the program's own
// thread takes bytes from the buffer and never calls read() on the input
// itself, so a writer that stalls stops only what needs its bytes.
//
// Readiness is told through a descriptor (an eventfd) that becomes readable
// whenever bytes arrive, the input ends or a read fails, so a program can
// wait with poll() on it beside its other descriptors (the player: the X
// connection). A take that finds too few bytes waits through the reader's
// wait seam (ReaderWait): by default a poll() on the readiness descriptor
// alone; the player's also answers its window meanwhile.
//
// One InputReader per input, made by input_reader_start. Its thread may sit
// in a read() that only the writer can end, so it is never joined: the
// record is shared by the thread and its taker, and goes with the last of
// them (the thread's return, input_reader_release); the player keeps its
// reader until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputReader;

// The wait seam: called on the taking thread when the buffer holds too few
// bytes; returns when `ready_fd` is readable (or sooner: the taker looks
// again and calls it again).
struct ReaderWait {
  void (*wait)(void* context, int ready_fd) = nullptr;
  void* context = nullptr;
};

// The bytes the buffer holds at most.
inline constexpr std::size_t INPUT_READER_CAPACITY = 4 << 20;

// Starts the thread on `fd` (read from its current position on; the
// descriptor stays the caller's). nullptr when the thread or the
// readiness descriptor cannot be made.
InputReader* input_reader_start(int fd, std::size_t capacity = INPUT_READER_CAPACITY);

// Up to `count` bytes into `dst`, waiting for them: fewer only where the
// input ended or a read failed after some bytes. The number taken (0 at the
// end), or -1 when a read failed and nothing is left before the failure.
long input_reader_take(InputReader* reader, std::uint8_t* dst, long count);

// The errno of the failed read, 0 while none failed.
int input_reader_error(const InputReader* reader);

// Readable when something has happened since the last clear; a poll() on it
// (POLLIN) waits for the reader.
int input_reader_ready_fd(const InputReader* reader);
// Empties the readiness descriptor; call it before looking at the state, so
// that nothing that happens after the look is missed.
void input_reader_clear(InputReader* reader);

// True when a take of `bytes` would not wait: the buffer holds that many
// (or is full), or the input has ended or failed.
bool input_reader_holds(InputReader* reader, std::size_t bytes);

// How many bytes a take hands out without waiting: those held; -1 once the
// input has ended or failed (no take waits then).
std::int64_t input_reader_available(InputReader* reader);

void input_reader_set_wait(InputReader* reader, ReaderWait wait);

// The taker is done with `reader` (nothing of it may be used after).
void input_reader_release(InputReader* reader);
