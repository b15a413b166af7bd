// Sequence-header probe: tells whether a file is an MPEG-1 video elementary
// stream (ISO/IEC 11172-2) and returns the fields of its sequence header
// (2.4.2.3, semantics 2.4.3.2) plus the closed_gop flag of the
// group-of-pictures header that follows it (2.4.2.4, 2.4.3.3).
//
// The probe owns nothing between calls: each call opens the file, reads a
// small window from its start (96 bytes; up to PROBE_MAX_WINDOW bytes when
// the group header lies further out), parses it with its own big-endian bit
// reader and releases everything before it returns. It never decodes
// pictures and shares no state with the decoder's bit buffer.
//
// A file that holds its video in a container (an MPEG-1 system stream, an
// MPEG-2 program stream, a Video CD file: container/demux.h) is probed on the
// first bytes of its video stream, as the demultiplexer hands them out; the
// probe reads at most PROBE_MAX_FILE_BYTES of such a file.
//
// Callers: seqpeek prints every field; the Info dialogs of the player and the
// browser show sizes, picture-rate code and format; the browser refuses to
// launch the player on a file for which the probe does not return 1.
#pragma once

#include <cstdint>
#include <string>

// The caller-owned result record. The height in macroblocks stands before the
// width in macroblocks. All values are the stream's codes as stored (not
// translated into ratios, rates or bit/s).
struct StreamInfo {
  int32_t horizontal_size;  // 12-bit horizontal_size_value, pixels
  int32_t vertical_size;    // 12-bit vertical_size_value, pixels
  int32_t mb_height;        // (vertical_size + 15) / 16
  int32_t mb_width;         // (horizontal_size + 15) / 16
  uint8_t aspect_ratio;     // 4-bit pel_aspect_ratio code (2.4.3.2)
  uint8_t picture_rate;     // 4-bit picture_rate code, not pictures per second
  int32_t bit_rate;         // 18-bit bit_rate value, units of 400 bit/s
  int32_t vbv_buffer_size;  // 10-bit vbv_buffer_size value, units of 16384 bits
  int32_t constrained;      // constrained_parameters_flag: 1 or 0
  int32_t stream_length;    // file size in bytes, clamped to INT32_MAX
  int32_t xing;             // 1 when the first group's closed_gop bit is 0
  int32_t container;        // ContainerKind (container/demux.h) of the file
  int32_t mpeg2;            // 1 when a sequence extension follows the sequence
                            // header (ISO/IEC 13818-2 video), else 0
  // ISO/IEC 13818-2 video only (all 0 otherwise): the sequence extension's
  // fields (6.3.5). The sizes, bit rate and buffer size above then hold
  // their full values, the extension's high bits included, and mb_height
  // counts the whole pairs of fields of an interlaced sequence.
  int32_t profile_and_level;     // 8 bits: escape bit, profile, level
  int32_t progressive_sequence;  // 1 progressive, 0 interlaced
  int32_t chroma_format;         // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t frame_rate_extension_n;  // the picture rate x (n + 1) / (d + 1)
  int32_t frame_rate_extension_d;
  int32_t low_delay;
  // The sequence display extension's display size (6.3.6); 0 without one.
  int32_t display_horizontal_size;
  int32_t display_vertical_size;
};

// Result codes of probe_stream.
enum ProbeResult : int {
  PROBE_OK = 1,              // a sequence header was found; info is filled
  PROBE_CANNOT_READ = -1,    // null path, not openable, not a regular file,
                             // no memory, or a read error
  PROBE_NOT_MPEG_VIDEO = -2  // the first start code is not a sequence header
};

// The first window; a sequence-header start code must begin within it.
inline constexpr int PROBE_WINDOW = 96;
// The largest window read when the first one ends before the group header
// (both quantiser matrices alone make the sequence header 140 bytes long).
inline constexpr int PROBE_MAX_WINDOW = 64 * 1024;
// The most a container's file is read to find the first PROBE_MAX_WINDOW
// bytes of its video stream.
inline constexpr int PROBE_MAX_FILE_BYTES = 512 * 1024;

// Probes the file at `path` and fills `info` on success. On failure `info`
// is left untouched. Prints nothing.
//
// Only regular files are probed (symbolic links are followed): the file is
// opened without blocking and its type is checked on the open descriptor,
// so a FIFO without a writer, a terminal or a socket never stalls the caller;
// they give PROBE_CANNOT_READ.
//
// A file that ends after the sequence header but before the closed_gop bit
// of its group header still gives PROBE_OK, with xing 0. A file that ends
// inside the sequence header's fixed fields (before constrained_parameters
// _flag) gives PROBE_NOT_MPEG_VIDEO.
int probe_stream(StreamInfo* info, const char* path);

// ISO/IEC 13818-2 names: profile_and_level_indication (8.1, Tables 8-1 to
// 8-3: "Main Profile at Main Level"; "reserved (N)" for codes without a
// name), chroma_format (Table 6-5: "4:2:0"), and the line the Info dialogs
// show, "MPEG-2, Main Profile at Main Level, 4:2:0, interlaced" ("" for
// MPEG-1 video).
std::string mpeg2_profile_and_level_name(int code);
const char* mpeg2_chroma_format_name(int chroma_format);
std::string mpeg2_video_text(const StreamInfo& info);
