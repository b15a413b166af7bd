// The input seam: the one door through which the decoder reads its bytes.
//
// The bit buffer (decoder/bit_buffer.h) and the position index's seeks and
// backward reads call the input source in force (`decoder_input.source`,
// set by reset_decoder_run) and nothing else: they never learn whether the
// bytes come from a file, standard input, memory or a demultiplexer that
// hands over one video stream of a multiplexed file. An implementation
// provides four operations:
//
//   read    up to `size` bytes into `into`; the count read, fewer than asked
//           only at the end of the input or where a read failed after some
//           bytes (read_error then says so and the next read answers -1);
//           -1 on a read error
//   tell    the position after the last byte read; -1 when unknown
//   seek    to `offset` bytes from the start; false when the input cannot
//           seek (standard input) or the seek fails
//   length  the length in bytes; -1 when unknown
//   gave_up the source stopped before its end because it found nothing to
//           read there (a container whose first NO_VIDEO_LIMIT bytes hold
//           no video packet); false for the others
//   available   how many bytes a read hands out without waiting for them;
//           -1 for a source whose reads never wait (a file, memory)
//   read_error  the errno of the read that failed, kept with the
//           failure (the calls made after it, and a reader on another
//           thread, leave errno itself meaningless); 0 when none
//
// Positions are the offsets the index records and the error line prints, so
// a demultiplexer reports them in its own terms (resumable by seek). Here:
// FileInput (a file or standard input through stdio), MemoryInput (a byte
// string: fuzzing and tests) and ContainerInput (the video stream of a
// system stream, program stream or Video CD file, container/demux.h, whose
// positions are offsets in that video stream). Sources live as long as the
// run reads them; the caller owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "container/demux.h"

class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual long read(unsigned char* into, std::size_t size) = 0;
  virtual std::int64_t tell() = 0;
  virtual bool seek(std::int64_t offset) = 0;
  virtual std::int64_t length() = 0;
  virtual int read_error() const { return 0; }
  virtual bool gave_up() const { return false; }
  virtual std::int64_t available() { return -1; }
};

// A stdio stream. Standard input is never sought (a pipe cannot be, and a
// redirected file is read like one); any other stream is, and a failing seek
// (a pipe opened with popen) answers false.
class FileInput final : public InputSource {
 public:
  explicit FileInput(std::FILE* file) : file_(file) {}
  long read(unsigned char* into, std::size_t size) override;
  std::int64_t tell() override;
  bool seek(std::int64_t offset) override;
  std::int64_t length() override;
  int read_error() const override { return error_; }
  std::FILE* file() const { return file_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// A byte string held by the caller, read like a seekable file.
class MemoryInput final : public InputSource {
 public:
  MemoryInput(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  long read(unsigned char* into, std::size_t size) override;
  std::int64_t tell() override { return static_cast<std::int64_t>(position_); }
  bool seek(std::int64_t offset) override;
  std::int64_t length() override { return static_cast<std::int64_t>(size_); }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The video stream of a container as one continuous elementary stream:
// read, tell and seek in offsets of that stream (the demultiplexer turns a
// seek into the packet that holds the offset and the byte in its payload);
// the length is unknown (-1). Over an elementary stream the recognition has
// looked at (standard input, whose first bytes it keeps), the bytes as they
// are.
class ContainerInput final : public InputSource {
 public:
  ContainerInput() = default;
  ~ContainerInput() override { demux_close(demux_); }
  long read(unsigned char* into, std::size_t size) override;
  std::int64_t tell() override;
  bool seek(std::int64_t offset) override;
  std::int64_t length() override;
  int read_error() const override { return demux_.source.error; }
  bool gave_up() const override { return demux_.no_video != 0; }
  // Of a container, the bytes of every stream (the video's share is not
  // known before they are read).
  std::int64_t available() override;
  Demuxer& demuxer() { return demux_; }

 private:
  Demuxer demux_;
};

// The source a run reads `file` through, after recognising what it holds:
// a FileInput for an elementary stream in a file that can be sought (read
// exactly as before), else a ContainerInput. `kind` gets the ContainerKind,
// or -1 on a read error (the source is then nullptr and `error`, when not
// null, gets the failing read's errno). With a `reader` (container/
// input_reader.h, started on `file`'s descriptor) the bytes are taken from
// its buffer instead, never from `file`.
std::unique_ptr<InputSource> open_input_source(std::FILE* file, int* kind, int* error = nullptr,
                                               InputReader* reader = nullptr);

// Why the container read through `source` gave no video stream (see
// demux_refusal in container/demux.h: "no video stream", "scrambled
// transport stream"), or nullptr when it is no container or has no such
// reason.
const char* container_refusal(InputSource* source);

// The standard input as a source (the one the decoder starts with).
InputSource* standard_input_source();
