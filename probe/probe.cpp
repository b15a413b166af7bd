// Sequence-header probe: a small big-endian bit reader over a window read
// from the start of the file, the byte-aligned start-code search of
// ISO/IEC 11172-2 2.4.1, and readers for the sequence header (2.4.2.3) and
// the group-of-pictures header (2.4.2.4).
#include "probe/probe.h"

#include "container/demux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <memory>
#include <new>

namespace {

constexpr uint32_t SEQ_START_CODE = 0x000001B3;
constexpr uint32_t EXT_START_CODE = 0x000001B5;
constexpr uint32_t USER_START_CODE = 0x000001B2;
constexpr uint32_t START_CODE_PREFIX = 0x000001;  // 24 bits
constexpr int QUANT_MATRIX_BITS = 64 * 8;
constexpr int TIME_CODE_BITS = 25;
// extension_start_code_identifier of a sequence extension (ISO/IEC 13818-2
// 6.2.2.3, Table 6-2): its presence makes the stream MPEG-2 video.
constexpr uint32_t SEQUENCE_EXTENSION_ID = 1;  // drop flag 1, h 5, m 6, marker 1, s 6, pictures 6
constexpr uint32_t SEQUENCE_DISPLAY_EXTENSION_ID = 2;

// The reader's whole state, alive for one pass over one window.
struct ProbeReader {
  const uint32_t* words;  // the window, host-order words assembled MSB first
  int index;              // current word
  int left;               // words left, counting the current one
  int offset;             // bit offset 0..31 within the current word
  uint32_t current;       // current word << offset: next bit is its MSB
  bool overrun;           // a read or peek wanted bits past the data
};

void reader_start(ProbeReader& r, const uint32_t* words, int word_count) {
  r.words = words;
  r.index = 0;
  r.left = word_count;
  r.offset = 0;
  r.current = word_count > 0 ? words[0] : 0;
  r.overrun = false;
}

// The next n bits (1..32) without moving. Bits past the data read as 0 and
// mark the reader overrun; the window is never read beyond its words.
uint32_t peek_bits(ProbeReader& r, int n) {
  if (r.left <= 0) {
    r.overrun = true;
    return 0;
  }
  uint32_t value = r.current >> (32 - n);
  if (r.offset + n > 32) {
    if (r.left >= 2)
      value |= r.words[r.index + 1] >> (64 - r.offset - n);
    else
      r.overrun = true;
  }
  return value;
}

// Moves the position by n bits (0..32).
void skip_bits(ProbeReader& r, int n) {
  if (n == 0) return;
  if (r.left <= 0) {
    r.overrun = true;
    return;
  }
  r.offset += n;
  if (r.offset >= 32) {
    r.offset -= 32;
    ++r.index;
    --r.left;
    if (r.left <= 0) {
      if (r.offset > 0) r.overrun = true;
      r.offset = 0;
      r.current = 0;
      return;
    }
  }
  r.current = r.words[r.index] << r.offset;
}

uint32_t read_bits(ProbeReader& r, int n) {
  uint32_t value = peek_bits(r, n);
  skip_bits(r, n);
  return value;
}

void skip_long(ProbeReader& r, int n) {
  for (; n > 32; n -= 32) skip_bits(r, 32);
  skip_bits(r, n);
}

// Steps back over the 24 bits just read; they lie inside the data.
void back_24(ProbeReader& r) {
  r.offset -= 24;
  if (r.offset < 0) {
    r.offset += 32;
    --r.index;
    ++r.left;
  }
  r.current = r.words[r.index] << r.offset;
}

// Byte-aligns, then passes over bytes up to the first 00 00 01 prefix (more
// leading zero bytes still form one prefix) and stands on its first bit.
// False when the data runs out first.
bool next_start_code(ProbeReader& r) {
  if (r.offset & 7) skip_bits(r, 8 - (r.offset & 7));
  int zeros = 0;
  while (r.left > 0) {
    uint32_t byte = read_bits(r, 8);
    if (byte == 0x00) {
      if (zeros < 2) ++zeros;
    } else if (byte == 0x01 && zeros == 2) {
      back_24(r);
      return true;
    } else {
      zeros = 0;
    }
  }
  r.overrun = true;
  return false;
}

// Passes over an extension or user-data block: its start code, then whole
// bytes up to the next start-code prefix.
void skip_block(ProbeReader& r) {
  skip_bits(r, 32);
  while (!r.overrun && peek_bits(r, 24) != START_CODE_PREFIX) skip_bits(r, 8);
}

// ISO/IEC 13818-2 6.2.2.3, after its start code: the fields in the record,
// the sizes and rates completed to their full values.
void read_sequence_extension(ProbeReader& r, StreamInfo& info) {
  skip_bits(r, 4);  // extension_start_code_identifier
  info.profile_and_level = static_cast<int32_t>(read_bits(r, 8));
  info.progressive_sequence = static_cast<int32_t>(read_bits(r, 1));
  info.chroma_format = static_cast<int32_t>(read_bits(r, 2));
  info.horizontal_size |= static_cast<int32_t>(read_bits(r, 2)) << 12;
  info.vertical_size |= static_cast<int32_t>(read_bits(r, 2)) << 12;
  info.bit_rate |= static_cast<int32_t>(read_bits(r, 12)) << 18;
  skip_bits(r, 1);  // marker bit
  info.vbv_buffer_size |= static_cast<int32_t>(read_bits(r, 8)) << 10;
  info.low_delay = static_cast<int32_t>(read_bits(r, 1));
  info.frame_rate_extension_n = static_cast<int32_t>(read_bits(r, 2));
  info.frame_rate_extension_d = static_cast<int32_t>(read_bits(r, 5));
  info.mb_width = (info.horizontal_size + 15) / 16;
  // The frames of an interlaced sequence are whole pairs of fields of whole
  // macroblocks (6.3.3).
  info.mb_height = info.progressive_sequence ? (info.vertical_size + 15) / 16
                                             : 2 * ((info.vertical_size + 31) / 32);
}

// 6.2.2.4, after its start code: the display size.
void read_sequence_display_extension(ProbeReader& r, StreamInfo& info) {
  skip_bits(r, 4 + 3);  // identifier, video_format
  if (read_bits(r, 1)) skip_bits(r, 24);  // colour description
  info.display_horizontal_size = static_cast<int32_t>(read_bits(r, 14));
  skip_bits(r, 1);  // marker bit
  info.display_vertical_size = static_cast<int32_t>(read_bits(r, 14));
}

struct PassResult {
  int result;
  bool cut_short;  // the data ended before a field the result depends on
};

// One pass of the probe over `word_count` words of the window.
PassResult probe_window(const uint32_t* words, int word_count, StreamInfo& info) {
  ProbeReader r;
  reader_start(r, words, word_count);
  if (!next_start_code(r)) return {PROBE_NOT_MPEG_VIDEO, false};
  uint32_t code = peek_bits(r, 32);
  if (r.overrun) return {PROBE_NOT_MPEG_VIDEO, true};
  if (code != SEQ_START_CODE) return {PROBE_NOT_MPEG_VIDEO, false};

  // Sequence header, 2.4.2.3.
  skip_bits(r, 32);
  info.horizontal_size = static_cast<int32_t>(read_bits(r, 12));
  info.vertical_size = static_cast<int32_t>(read_bits(r, 12));
  info.mb_width = (info.horizontal_size + 15) / 16;
  info.mb_height = (info.vertical_size + 15) / 16;
  info.aspect_ratio = static_cast<uint8_t>(read_bits(r, 4));
  info.picture_rate = static_cast<uint8_t>(read_bits(r, 4));
  info.bit_rate = static_cast<int32_t>(read_bits(r, 18));
  skip_bits(r, 1);  // marker bit, not checked
  info.vbv_buffer_size = static_cast<int32_t>(read_bits(r, 10));
  info.constrained = static_cast<int32_t>(read_bits(r, 1));
  if (r.overrun) return {PROBE_NOT_MPEG_VIDEO, true};
  if (read_bits(r, 1)) skip_long(r, QUANT_MATRIX_BITS);  // intra_quantizer_matrix
  if (read_bits(r, 1)) skip_long(r, QUANT_MATRIX_BITS);  // non_intra_quantizer_matrix

  // At most one extension and then one user-data block, in that order; in
  // ISO/IEC 13818-2 video (a sequence extension first) as many as there
  // are, in any order.
  info.xing = 0;
  info.mpeg2 = 0;
  info.profile_and_level = info.progressive_sequence = info.chroma_format = 0;
  info.frame_rate_extension_n = info.frame_rate_extension_d = info.low_delay = 0;
  info.display_horizontal_size = info.display_vertical_size = 0;
  next_start_code(r);
  if (!r.overrun && peek_bits(r, 32) == EXT_START_CODE) {
    skip_bits(r, 32);
    if (!r.overrun && peek_bits(r, 4) == SEQUENCE_EXTENSION_ID) {
      info.mpeg2 = 1;
      read_sequence_extension(r, info);
    }
    while (!r.overrun && peek_bits(r, 24) != START_CODE_PREFIX) skip_bits(r, 8);
  }
  if (info.mpeg2) {
    for (;;) {
      if (r.overrun) break;
      const uint32_t next = peek_bits(r, 32);
      if (next == USER_START_CODE) {
        skip_block(r);
      } else if (next == EXT_START_CODE) {
        skip_bits(r, 32);
        if (!r.overrun && peek_bits(r, 4) == SEQUENCE_DISPLAY_EXTENSION_ID)
          read_sequence_display_extension(r, info);
        while (!r.overrun && peek_bits(r, 24) != START_CODE_PREFIX) skip_bits(r, 8);
      } else {
        break;
      }
    }
  } else if (!r.overrun && peek_bits(r, 32) == USER_START_CODE) {
    skip_block(r);
  }

  // Group of pictures header, 2.4.2.4: whatever start code stands here.
  skip_bits(r, 32);
  skip_bits(r, TIME_CODE_BITS);
  uint32_t closed_gop = read_bits(r, 1);
  skip_bits(r, 1);  // broken_link plays no part
  if (r.overrun) return {PROBE_OK, true};
  info.xing = closed_gop ? 0 : 1;
  return {PROBE_OK, false};
}

// Assembles the whole words of `count` bytes at `words` big-endian, in
// place; returns the word count.
int assemble_words(uint32_t* words, std::size_t count) {
  int word_count = static_cast<int>(count / 4);
  for (int i = 0; i < word_count; ++i) {
    unsigned char b[4];
    std::memcpy(b, &words[i], 4);
    words[i] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  return word_count;
}

// Reads up to `bytes` bytes from the file's start into `words` and assembles
// the whole words big-endian. Returns the word count, or -1 on a read error.
int read_window(FILE* file, uint32_t* words, int bytes, bool* filled) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  std::size_t count = std::fread(words, 1, static_cast<std::size_t>(bytes), file);
  if (std::ferror(file)) return -1;
  *filled = count == static_cast<std::size_t>(bytes);
  return assemble_words(words, count);
}

// The first bytes of a container's video stream, up to PROBE_MAX_WINDOW,
// reading at most PROBE_MAX_FILE_BYTES of the file. The byte count, or -1
// on a read error.
long read_video_window(Demuxer& d, uint8_t* bytes) {
  d.file_limit = PROBE_MAX_FILE_BYTES;
  long got = 0;
  while (got < PROBE_MAX_WINDOW) {
    const long n = demux_read_video(d, bytes + got, PROBE_MAX_WINDOW - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The two passes over the first bytes of a container's video stream, as
// over an elementary stream's first bytes.
PassResult probe_container(FILE* file, StreamInfo& found, int& kind) {
  Demuxer d;
  kind = demux_open(d, source_from_file(file));
  if (kind < 0) return {PROBE_CANNOT_READ, false};
  if (kind == CONTAINER_ELEMENTARY) {
    demux_close(d);
    return {PROBE_OK, false};
  }
  std::unique_ptr<uint32_t[]> window(new (std::nothrow) uint32_t[PROBE_MAX_WINDOW / 4]);
  const long got = window ? read_video_window(d, reinterpret_cast<uint8_t*>(window.get())) : -1;
  demux_close(d);
  if (got < 0) return {PROBE_CANNOT_READ, false};
  const int words = assemble_words(window.get(), static_cast<std::size_t>(got));
  PassResult pass = probe_window(window.get(), std::min(words, PROBE_WINDOW / 4), found);
  if (pass.cut_short && got > PROBE_WINDOW) pass = probe_window(window.get(), words, found);
  return pass;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

int probe_stream(StreamInfo* info, const char* path) {
  if (path == nullptr || info == nullptr) return PROBE_CANNOT_READ;
  // O_NONBLOCK: opening a FIFO without a writer (or a modem line) must not
  // wait. Only regular files go on; the type is taken from the descriptor.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PROBE_CANNOT_READ;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return PROBE_CANNOT_READ;
  }
  std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    return PROBE_CANNOT_READ;
  }

  StreamInfo found{};
  PassResult pass{};
  int kind = CONTAINER_ELEMENTARY;
  pass = probe_container(file.get(), found, kind);
  if (kind != CONTAINER_ELEMENTARY) {
    if (pass.result != PROBE_OK) return pass.result;
    found.container = kind;
  }
  for (int bytes : {PROBE_WINDOW, PROBE_MAX_WINDOW}) {
    if (kind != CONTAINER_ELEMENTARY) break;
    std::unique_ptr<uint32_t[]> window(new (std::nothrow) uint32_t[bytes / 4]);
    if (!window) return PROBE_CANNOT_READ;
    bool filled = false;
    int word_count = read_window(file.get(), window.get(), bytes, &filled);
    if (word_count < 0) return PROBE_CANNOT_READ;
    pass = probe_window(window.get(), word_count, found);
    // A larger window helps only when this one was full and came up short.
    if (!pass.cut_short || !filled) break;
  }
  if (pass.result != PROBE_OK) return pass.result;

  constexpr auto largest = std::numeric_limits<int32_t>::max();
  found.stream_length = st.st_size > largest ? largest : static_cast<int32_t>(st.st_size);
  *info = found;
  return PROBE_OK;
}

std::string mpeg2_profile_and_level_name(int code) {
  if (code & 0x80) {
    switch (code) {
      case 0x82: return "4:2:2 Profile at High Level";
      case 0x85: return "4:2:2 Profile at Main Level";
      case 0x8A: return "Multi-view Profile at High Level";
      case 0x8B: return "Multi-view Profile at High 1440 Level";
      case 0x8D: return "Multi-view Profile at Main Level";
      case 0x8E: return "Multi-view Profile at Low Level";
      default: return "reserved (" + std::to_string(code) + ")";
    }
  }
  static const char* const profiles[8] = {nullptr, "High", "Spatially Scalable", "SNR Scalable",
                                          "Main", "Simple", nullptr, nullptr};
  const char* profile = profiles[(code >> 4) & 7];
  const int level_code = code & 15;
  const char* level = level_code == 4 ? "High" : level_code == 6 ? "High 1440"
                      : level_code == 8 ? "Main" : level_code == 10 ? "Low" : nullptr;
  if (profile == nullptr || level == nullptr) return "reserved (" + std::to_string(code) + ")";
  return std::string(profile) + " Profile at " + level + " Level";
}

const char* mpeg2_chroma_format_name(int chroma_format) {
  static const char* const names[4] = {"reserved", "4:2:0", "4:2:2", "4:4:4"};
  return names[chroma_format & 3];
}

std::string mpeg2_video_text(const StreamInfo& info) {
  if (!info.mpeg2) return "";
  return "MPEG-2, " + mpeg2_profile_and_level_name(info.profile_and_level) + ", " +
         mpeg2_chroma_format_name(info.chroma_format) + ", " +
         (info.progressive_sequence ? "progressive" : "interlaced");
}
