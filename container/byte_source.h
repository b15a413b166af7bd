// The bytes a container is read from: an open file (a regular file, which
// can be sought, or a pipe such as standard input, which cannot) or a block
// of memory (tests, fuzzing). A plain record with a handful of operations;
// the demultiplexer (container/demux.h) reads through it and nothing else.
//
// A source may carry a prefix: bytes already taken from a pipe to look at
// them (container recognition) are handed out again before the pipe's own
// bytes, so recognising standard input loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct InputReader;

struct ByteSource {
  // The underlying bytes: a file, the buffer of a reader thread
  // (container/input_reader.h: a pipe, a FIFO, a device), or memory.
  std::FILE* file = nullptr;
  InputReader* reader = nullptr;
  const std::uint8_t* memory = nullptr;
  std::int64_t size = -1;      // bytes in the source; -1 when unknown (a pipe)
  std::int64_t position = 0;   // offset of the next byte handed out
  int seekable = 0;            // seek works (a regular file or memory)
  int failed = 0;              // a read error happened
  int error = 0;               // its errno, taken at the failing read
  // Bytes read ahead from a pipe, handed out first (owned by the source).
  std::uint8_t* prefix = nullptr;
  std::size_t prefix_size = 0;
  std::size_t prefix_used = 0;
};

// A source over an open file, positioned at its start when it can be sought
// (a regular file other than standard input; its size measured), else
// reading on from where the file stands.
ByteSource source_from_file(std::FILE* file);
// A source over what `reader` reads (never sought; its size unknown).
ByteSource source_from_reader(InputReader* reader);
// A source over `size` bytes at `bytes` (not copied; they must outlive it).
ByteSource source_from_memory(const std::uint8_t* bytes, std::size_t size);
// Frees the prefix (the file is the caller's).
void source_release(ByteSource& source);

// Up to `count` bytes into `dst`; the number read (0 at the end), or -1 on a
// read error (`failed` set, its errno in `error`). A read that fails after
// some bytes hands those out with `failed` set; the next answers -1.
long source_read(ByteSource& source, std::uint8_t* dst, long count);
// How many bytes a read hands out without waiting: the prefix and what the
// reader holds; -1 for a file or memory, and once the reader's input has
// ended (reads that never wait).
std::int64_t source_available(const ByteSource& source);
// Moves to `offset`; 0, or -1 when the source cannot be sought there.
int source_seek(ByteSource& source, std::int64_t offset);
// Reads up to `count` bytes from the current position and pushes them back,
// so that the next reads return them again (a pipe keeps them as its
// prefix; a seekable source seeks back). The number of bytes now in `dst`,
// or -1 on a read error.
long source_look_ahead(ByteSource& source, std::uint8_t* dst, long count);
