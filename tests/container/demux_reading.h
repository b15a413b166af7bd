// Reading a demultiplexer in the container tests: the whole video stream in
// chunks of a given size, and a demultiplexer opened on a copy of some bytes.
#pragma once

#include <utility>

#include "container/demux.h"
#include "tests/container/container_builder.h"

inline Bytes read_video(Demuxer& d, long chunk = 7777) {
  Bytes out;
  Bytes buf(static_cast<std::size_t>(chunk));
  for (;;) {
    const long n = demux_read_video(d, buf.data(), chunk);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// The bytes are kept as long as the demultiplexer reads them.
struct Opened {
  Bytes bytes;
  Demuxer d;
  int kind;
  explicit Opened(Bytes b) : bytes(std::move(b)) {
    kind = demux_open(d, source_from_memory(bytes.data(), bytes.size()));
  }
  ~Opened() { demux_close(d); }
};
