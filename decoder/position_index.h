// The picture position index: the file offsets of intra pictures, recorded
// while pictures are decoded, and the operations that restart the stream and
// step forward or backward between intra pictures by seeking the input.
//
// While decoding, the picture driver calls index_picture for every picture
// header it reads;
// it counts `picture_number` (up in forward modes, down in backward modes) and
// records every I picture (every ninth when the stream's first group is open)
// in a ring of INDEX_SIZE entries. The controller's rewind, loop, fast forward
// and fast reverse call restart_stream, step_forward and step_backward; where
// nothing is recorded, the stream is scanned forward, or read backward in
// buffer-sized chunks and scanned for start codes. Every operation works on
// the stream record and the module bit cursor (decoder/bit_buffer.h) and leaves
// the cursor where forward decoding continues. The caller gives the
// direction pictures are counted in; the seeks answer an IndexResult.
//
// File offsets and the file length are 64-bit.
#pragma once

#include <cstdint>

#include "decoder/headers.h"
#include "decoder/stream.h"

constexpr int INDEX_SIZE = 8192;

struct IndexEntry {
  std::int64_t offset;  // file offset of the first byte of the start code
  std::int32_t picture; // picture_number the picture had
  // File offset of the sequence header whose quantiser matrices the picture
  // is decoded with (matrices_header_offset when it was recorded).
  std::int64_t matrices_at;
  // ISO/IEC 13818-2: the picture whose quant matrix extension changed them
  // since (matrices_extension_offset when it was recorded); -1 for none.
  std::int64_t matrices_extension_at;
};

// move_index_cursor operations.
enum IndexOp : int {
  INDEX_RESET = 0,
  INDEX_ADVANCE = 1,
  INDEX_RETREAT = 2,
  INDEX_PEEK_NEXT = 3,
  INDEX_CURRENT = 4,
  INDEX_PEEK_PREVIOUS = 5,
};

// The direction a picture is passed in: forward from the start (the first I
// picture recorded resets the cursor to entry 0), forward, or backward (the
// picture number counts down).
enum IndexDirection : int {
  INDEX_FROM_START = 0,
  INDEX_FORWARD = 1,
  INDEX_BACKWARD = 2,
};

// What a seek of the index did.
enum IndexResult : int {
  INDEX_MOVED = 0,     // the input stands where decoding goes on
  INDEX_AT_START = 1,  // backward: the start of the stream is reached
  INDEX_AT_END = 2,    // forward: the sequence end is reached
  INDEX_FAILED = 3,    // the input could not be sought or read
};

// Intra pictures passed between two recorded ones when the first group is
// open (every ninth I picture is recorded).
constexpr int OPEN_GOP_INTRA_SKIP = 8;

// The index's record (one stream per process; reset by init_position_index).
struct PositionIndexState {
  // Per run: the table and its ring cursor.
  IndexEntry* index_table;  // INDEX_SIZE entries; entry 0 = start position
  int index_cursor;         // entry of the most recently passed indexed I picture
  int entries_behind;       // valid entries behind the cursor
  int entries_ahead;        // valid entries ahead of the cursor
  int index_wrapped;        // the cursor has wrapped at least once
  int index_complete;       // the whole stream is indexed (sequence end, no wrap)
  // Per run: counting.
  int intra_countdown;      // I pictures to pass before the next is recorded
  int picture_number;       // current picture; -1 after reaching the start backward
  int seq_end_count;        // times note_sequence_end has run its one-time step
  // Per backward scan: the chunk of file bytes in the stream's buffer (raw,
  // in file order), the next byte to visit (index into the chunk, -1 = used
  // up), the last three bytes visited in file order, and the offset of the
  // last start code found.
  std::int64_t chunk_start;
  int chunk_length;
  int scan_next;
  std::uint32_t last_three;
  std::int64_t prev_code_offset;
  // Test seam: bytes read per backward chunk; 0 = the stream's whole buffer
  // (tests set a small value after the reset to exercise prefixes split
  // across chunks; at least 12).
  int backward_chunk_bytes;
};
extern PositionIndexState position_index;

// Resets the index's record and allocates and zeroes the table (the table is
// reused when it exists). 0, or -1 when the table cannot be allocated. Part of
// reset_decoder_run (decoder/decoder_run.h).
int init_position_index();
// Frees the table (at exit).
void release_position_index();

// 8 when the stream's first group is open (header_state.open_gop_seen), else 0.
int intra_countdown_reload();

// Counts a picture in `direction` and records it when it is an I picture
// due for recording: called for every picture header read (after
// parse_picture_header, with the stream's picture_type and picture_offset),
// and by the backward scan for the pictures it passes.
void index_picture(int type, std::int64_t start_code_offset, IndexDirection direction);
// At the sequence end code: the first time only, marks the index complete
// (unless it has wrapped) and prints " more data after SEQ_END_CODE !!!! \n"
// when the file holds more than was read; every time, reloads the
// intra-picture countdown.
void note_sequence_end();
// parse_picture_header (decoder/headers.h), then index_picture with what it
// read; parse_picture_header's result.
PictureHeaderResult parse_picture_header_and_index(DecoderStream* stream, int time_stamp,
                                                   IndexDirection direction);
// The ring cursor operations (IndexOp); see position_index.cpp.
int move_index_cursor(IndexOp op);

// Seeks the input to entry i's offset with an empty buffer; picture_number =
// its picture - 1, and intra_countdown 0, so that decoding the entry's
// picture moves the cursor onto the entry. A jump lands behind the sequence header: when the
// quantiser matrices in force are not the entry's (a repeated sequence header
// may load others, ISO/IEC 11172-2 2.4.3.2), the entry's sequence header is
// read again first. The reference pictures are forgotten: pictures after the
// jump must not be predicted from pictures before it, and the I picture landed
// on is shown as soon as it is complete. INDEX_MOVED, or INDEX_FAILED.
IndexResult seek_to_entry(DecoderStream* stream, int entry);
// The recorded entry whose picture is the latest at or before `picture`
// (picture numbers as index_picture counts them): its entry number, 0 when
// no recorded entry but the start is (or none is recorded). Entries are
// looked at from the oldest behind the cursor to the last ahead of it; the
// table is not changed.
int entry_at_or_before(int picture);
// A jump to any recorded entry (entry_at_or_before's): the cursor is placed
// so that decoding the entry's picture in a forward mode moves it onto the
// entry, with the entries behind and ahead counted as if the cursor had
// stepped there; then seek_to_entry. Entry 0 is the start: restart_stream.
IndexResult seek_to_recorded_entry(DecoderStream* stream, int entry);
// Back to entry 0 (the start), references reset, picture_number 0.
IndexResult restart_stream(DecoderStream* stream);
// Fast forward: jump to the next recorded I picture, or scan forward to the
// next I picture (counting forward); INDEX_AT_END at the end.
IndexResult step_forward(int time_stamp, DecoderStream* stream);
IndexResult scan_forward_to_intra(int time_stamp, DecoderStream* stream);
// Fast reverse: jump to the previous recorded I picture, or read the file
// backward to an earlier I picture (counting backward); INDEX_AT_START at
// the beginning.
// `changed`: the mode was newly requested (the first backward step reads
// from the file).
IndexResult step_backward(int time_stamp, DecoderStream* stream, int changed);
IndexResult scan_backward_to_intra(int time_stamp, DecoderStream* stream, int changed);
// Puts the file bytes just before the backward scan position into the
// buffer: the scan visits the bytes before target + 4, first the 4 bytes at
// the target. Target 0: the chunk before the one in the buffer (overlapping
// it by 8 bytes, so a start code's value and picture-type bytes are there).
// With read_flag 0 the buffer's own bytes are reused when they cover the
// target. 1, 0 when no bytes are left before the scan position, -1 when
// fseek or fread fails (standard input cannot seek).
int fill_backward(std::int64_t target, int read_flag);
// The previous start code toward the start of the file: 0x100 | value, for a
// picture start code 0x1C0 | picture type; PREV_AT_FILE_START when the start
// of the file is passed without one, PREV_READ_FAILED when the input cannot
// be sought or read. The forward reader is left on the first byte of the
// prefix.
constexpr int PREV_PICTURE_CODE = 0x1C0;  // | picture type
constexpr int PREV_AT_FILE_START = -1;
constexpr int PREV_READ_FAILED = -2;
int prev_start_code();
