// The header layers of an MPEG-1 video stream (ISO/IEC 11172-2, 2.4.2.2 to
// 2.4.2.5): sequence header, group of pictures header and picture header, each
// with its optional extension and user data, read into the DecoderStream; the
// check that a newly opened stream starts like MPEG-1 video. The parsers
// report what they read (into the stream record and header_state); what the
// position index makes of it (counting and recording pictures, the sequence
// end) is decided there (decoder/position_index.h), by the callers.
//
// The three parsers are entered with the module bit cursor (decoder/
// bit_buffer.h) on their start code, which has only been peeked at; they leave
// it on the next start code. They are called by the picture driver, by
// check_stream_start and by the position index's scans, all of which have
// loaded the cursor. check_stream_start loads and saves the cursor itself.
//
// Damaged headers never make later stages touch memory outside the pictures:
// a forward/backward f_code of 0 or a picture type outside 1..4 skips the
// picture (PICTURE_SKIPPED); a sequence header whose size differs from the
// size in use is ignored for its size fields (one line on standard error).
#pragma once

#include <cstdint>

#include "decoder/stream.h"

// What parse_picture_header made of a picture header.
enum PictureHeaderResult : int {
  PICTURE_ACCEPTED = 1,  // `current` is the ring picture to decode into
  PICTURE_SKIPPED = 0,   // the picture is not to be decoded
};

// The headers' record (per run; reset_header_state).
struct HeaderState {
  // Set once a later sequence header with a different size has been
  // reported (the report is printed once; check_stream_start clears it).
  int size_change_reported;
  // The file offset of the sequence header that loaded the quantiser
  // matrices in force (a later header with the same matrices leaves it); -1
  // before the first. The position index records it with each entry.
  std::int64_t matrices_header_offset;
  // Set by check_stream_start when a group header before the first picture
  // has closed_gop 0 (the position index then records every ninth I
  // picture).
  int open_gop_seen;
  // ISO/IEC 13818-2: the picture_structure of the first picture, as
  // check_stream_start found it (0: not known).
  int first_picture_structure;
  // ISO/IEC 13818-2: the file offset of the picture whose quant matrix
  // extension changed the matrices since the sequence header at
  // matrices_header_offset; -1 when none did. Recorded with each index
  // entry beside it.
  std::int64_t matrices_extension_offset;
};
extern HeaderState header_state;

// Part of reset_decoder_run (decoder/decoder_run.h).
void reset_header_state();

// On SEQ_START_CODE: size, codes, quantiser matrices (zigzag order in the
// stream, row-major in the record), then optional extension and user data.
// Renews the macroblock notes (decoder/stream.h). Returns 1.
int parse_sequence_header(DecoderStream* stream);
// On GOP_START_CODE: time code and flags, optional extension and user data.
// Returns 1.
int parse_group_header(DecoderStream* stream);
// On PICTURE_START_CODE: the start code's file offset (picture_offset),
// temporal reference and type, the skip rule (B without both references, P without a future reference,
// types 0 and 5..7, f_code 0), vbv_delay, motion-vector ranges, extra bytes,
// extension and user data; chooses the ring slot `current` and stores the
// time stamp in it.
PictureHeaderResult parse_picture_header(DecoderStream* stream, int time_stamp);
// On PICTURE_START_CODE of an ISO/IEC 13818-2 stream: the header read only
// for the extensions after it, so that a quant matrix extension there loads
// its matrices (the position index restores the matrices in force this
// way); chooses no ring picture. Leaves the cursor on the next start code.
void apply_picture_extensions(DecoderStream* stream);
// Skips anything before the first start code; 1 when that is a sequence
// header with a non-zero size and the headers after it parse up to the first
// picture start code (the saved cursor then stands on it); else 0. A group
// header with closed_gop 0 sets header_state.open_gop_seen. An input without
// a start code in its first NO_VIDEO_LIMIT bytes (an endless one: /dev/zero)
// is given up on: STREAM_START_NO_VIDEO, and so is a container whose video
// reader met no video packet in as many bytes (InputSource::gave_up).
constexpr int STREAM_START_NO_VIDEO = -1;
int check_stream_start(DecoderStream* stream);
// 1 when the sequence header read last is followed by a sequence extension
// (ISO/IEC 13818-2 6.2.2.3: extension_start_code_identifier 1), which makes
// the stream MPEG-2 video; else 0.
int sequence_is_mpeg2(const DecoderStream* stream);
// After check_stream_start: why an MPEG-2 stream cannot be decoded here (the
// reason the programs print after "PROGRAM: PATH: "), or nullptr when it
// can (and for MPEG-1): 4:2:2 and 4:4:4 chrominance, the Multi-view
// profile, a sequence scalable extension, a first picture that is a field
// picture. Later pictures that are field pictures or carry a scalable
// extension are skipped (PICTURE_SKIPPED).
const char* mpeg2_refusal(const DecoderStream* stream);
