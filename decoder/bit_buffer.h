// The bit reader every parser of the decoder reads the video elementary
// stream through: a word buffer filled from the open input, a bit cursor that
// reads most-significant bit first, the inline read primitives, the search for
// the next start code, and the collectors of extension, user and extra bytes.
//
// The buffer belongs to the stream record (decoder/stream.h), and so does the
// active cursor, `bit_cursor` (declared there so that destroying a stream
// can make the cursor forget it): every decoder entry point (decode_step,
// check_stream_start, the position-index operations) begins with load_cursor
// on its stream and ends with save_cursor on every return path; between calls
// the stream record holds the truth. The parsers in between call the
// primitives below, which act on the module cursor.
//
// End of data: when the input has no more bytes, the refill appends a zero
// word and a sequence end code (0x000001B7) after the last data word and
// counts them as data, so a parser running off the end sees zero bits and
// then a sequence end code: the picture in progress completes and the
// driver's sequence-end handling runs. A read error of the input
// ends the program with status 1 through `decoder_setup.exits.read_error`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decoder/input_source.h"
#include "decoder/stream.h"

// Start codes (ISO/IEC 11172-2, 2.4.2): the 32-bit value a 32-bit peek yields
// at a byte-aligned prefix 00 00 01.
constexpr std::uint32_t START_CODE_PREFIX = 0x000001;  // 24 bits
constexpr std::uint32_t PICTURE_START_CODE = 0x00000100;
constexpr std::uint32_t SLICE_MIN_START_CODE = 0x00000101;
constexpr std::uint32_t SLICE_MAX_START_CODE = 0x000001AF;
constexpr std::uint32_t USER_DATA_START_CODE = 0x000001B2;
constexpr std::uint32_t SEQ_START_CODE = 0x000001B3;
constexpr std::uint32_t SEQUENCE_ERROR_CODE = 0x000001B4;
constexpr std::uint32_t EXT_START_CODE = 0x000001B5;
constexpr std::uint32_t SEQ_END_CODE = 0x000001B7;
constexpr std::uint32_t GOP_START_CODE = 0x000001B8;

inline bool is_slice_start_code(std::uint32_t code) {
  return code >= SLICE_MIN_START_CODE && code <= SLICE_MAX_START_CODE;
}

// What seek_start_code found.
enum StartCodeSearch : int {
  START_CODE_FOUND = 1,
  NO_STREAM = -1,       // no current stream
  DATA_EXHAUSTED = -2,  // the data ended first
  SEARCH_LIMIT_REACHED = -3,  // seek_start_code_within: no prefix within the bytes
};
// seek_start_code for at most `bytes` bytes (the first start code of an
// input that may be endless): SEARCH_LIMIT_REACHED when they hold no prefix.
StartCodeSearch seek_start_code_within(std::int64_t bytes);

// What refill_buffer did.
enum RefillResult : int {
  REFILL_OK = 1,
  REFILL_END = 0,     // the input had no more bytes: the padding was stored
  REFILL_ERROR = -1,  // the input could not be read
};
// What bits_match found.
enum BitsMatch : int {
  BITS_MATCH = 1,
  BITS_DIFFER = 0,
  BITS_NO_STREAM = -1,
};


// The input record (per run; reset_decoder_input): the source all reads go
// through (decoder/input_source.h) and the refill bookkeeping, also read by
// the position index and the error line.
struct DecoderInput {
  InputSource* source;  // never null: standard input until a run sets its own
  // The input position after the last forward read, rounded up to a multiple
  // of 4.
  std::int64_t file_pos;
  // 4 x the valid words right after the last refill.
  std::int64_t buffer_bytes;
  // The file offset of the byte held in the most significant bits of
  // buf_start[0] (exact also after a seek to an odd offset), which gives the
  // exact file offset of the cursor.
  std::int64_t buffer_file_offset;
  // Set when the last refill met the end of the input (the padding words are
  // in the buffer); cleared by every refill that reads data.
  int end_of_data;
  // The input's length in bytes; 0 when unknown (standard input).
  std::int64_t file_length;
  // Bytes read from the source ahead of the buffer (input_read_ahead, for
  // decoding a picture's slices side by side): ahead[ahead_begin,
  // ahead_end) come next. Refills take them first, so the buffer's words,
  // the positions and the source's own reads are those of reading the
  // source directly; every seek forgets them.
  std::uint8_t* ahead;
  std::size_t ahead_allocated;
  std::size_t ahead_begin;
  std::size_t ahead_end;
  int ahead_at_end;  // the source had no more bytes after ahead_end
};
extern DecoderInput decoder_input;

// Makes `source` (nullptr: standard input) the input, measures its length
// and, where it can seek, moves it to its start; clears the bookkeeping.
// Part of reset_decoder_run (decoder/decoder_run.h).
void reset_decoder_input(InputSource* source);

// The source operations as the buffer sees them, the bytes read ahead
// included: read and tell as if those bytes were still in the source; seek
// forgets them.
long input_read(unsigned char* into, std::size_t size);
std::int64_t input_tell();
bool input_seek(std::int64_t offset);
// Reads ahead until `bytes` bytes are held beyond the buffer's end (fewer at
// the end of the input or on a read error, and fewer where the source would
// wait for them: InputSource::available) and points `bytes_out` at the
// first; returns how many are held.
std::size_t input_read_ahead(std::size_t bytes, const std::uint8_t** bytes_out);

void load_cursor(DecoderStream* stream);
void save_cursor(DecoderStream* stream);

// Low-level refill: keeps `length` words from `pointer` (moved to buf_start),
// reads (capacity - length) words after them. Returns REFILL_ERROR,
// REFILL_END (pointer = buf_start, the zero word and the sequence end code
// stored after the kept words and counted in `length`) or REFILL_OK (new words
// in host order, counted in `length`).
RefillResult refill_buffer(std::uint32_t* buf_start, int capacity, int& length,
                  std::uint32_t*& pointer);
// The check's slow path: refills the current stream's buffer, keeping the
// unread words; a read error goes to decoder_setup.exits.read_error. `words`: the
// words the check asked for. On a thread that decodes a slice of held bytes
// (no current stream) it hands the check to the cursor's check log
// (decoder/slice_workers.h) instead.
void refill_or_finish(int words);

// ---- checks on a slice worker's held words ----------------------------------
//
// A thread that decodes one slice of a picture whose bytes are all held
// reads them through a cursor of its own with no current stream: nothing to
// refill. The picture driver's buffer would have been refilled at some of
// the checks that thread's parse makes, and where is what the buffer's
// positions (and so the error line) depend on: the first check asking for
// more words than the buffer holds beyond the cursor. The cursor's log keeps
// the checks made in the windows of word positions where the buffer's end
// can lie, so that the driver can refill at the same checks afterwards.
// Word positions count from `base`, the held copy of the word the picture
// driver's cursor stood on.
struct CheckRecord {
  int word;   // position of the cursor's word
  int words;  // words the check asked for
};
// Checks with word + words > low and word <= high are recorded.
struct CheckWindow {
  int low;
  int high;
};
struct CheckLog {
  const std::uint32_t* base;
  int limit;  // words of held data; a check beyond them is an overrun
  const CheckWindow* windows;
  int window_count;
  int window;  // the first window not yet passed
  CheckRecord* records;
  int count;
  int capacity;
  int overflow;  // more checks than records
  int overrun;   // the parse ran past the held data (it then reads zero words)
};
// Sets the cursor's words_left so that its next check that could matter to
// the log fails and reaches log_check.
void set_check_budget();
// A failed check on a cursor with a check log: recorded when it falls in a
// window.
void log_check(int words);

// The exact file position of the cursor in bits (8 x the file offset of the
// byte holding the next unread bit, plus the bits of it already read).
std::int64_t cursor_bit_position();

// ---- inline read primitives -------------------------------------------------

// "Check": make sure the current and the next word are valid data.
inline void check_buffer() {
  if (bit_cursor.words_left < 2) [[unlikely]]
    refill_or_finish(2);
}
// Make sure `words` words are valid from the current one on (the block
// decoder's one check per block); at the end of data fewer may be, but reads
// stay inside the buffer's slack.
inline void ensure_words(int words) {
  if (bit_cursor.words_left < words) [[unlikely]]
    refill_or_finish(words);
}

// Unchecked forms: the caller has checked (check_buffer / ensure_words).
inline std::uint32_t peek_bits_unchecked(int n) {  // 1 <= n <= 32
  std::uint32_t r = bit_cursor.cur_bits >> (32 - n);
  if (bit_cursor.bit_offset + n > 32)
    r |= bit_cursor.word_ptr[1] >> (64 - bit_cursor.bit_offset - n);
  return r;
}
inline void skip_bits_unchecked(int n) {  // 0 <= n <= 32
  int offset = bit_cursor.bit_offset + n;
  if (offset >= 32) {
    offset -= 32;
    ++bit_cursor.word_ptr;
    --bit_cursor.words_left;
    bit_cursor.cur_bits = *bit_cursor.word_ptr << offset;
  } else {
    bit_cursor.cur_bits <<= n;
  }
  bit_cursor.bit_offset = offset;
}
inline std::uint32_t get_bits_unchecked(int n) {
  std::uint32_t r = peek_bits_unchecked(n);
  skip_bits_unchecked(n);
  return r;
}

// The next n bits (1 <= n <= 32) as an unsigned number; cursor unchanged.
inline std::uint32_t peek_bits(int n) {
  check_buffer();
  return peek_bits_unchecked(n);
}
// The next n bits (1 <= n <= 32), consumed.
inline std::uint32_t get_bits(int n) {
  check_buffer();
  return get_bits_unchecked(n);
}
inline std::uint32_t get_bit() { return get_bits(1); }
// Consumes n bits (n <= 32).
inline void skip_bits(int n) {
  check_buffer();
  skip_bits_unchecked(n);
}
// Consumes exactly 32 bits: steps over a start code just recognised by a
// 32-bit peek.
inline void skip_word() {
  check_buffer();
  ++bit_cursor.word_ptr;
  --bit_cursor.words_left;
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
}
// Whether the next n bits equal `value` (BITS_NO_STREAM without a current
// stream). Consumes nothing.
inline BitsMatch bits_match(int n, std::uint32_t value) {
  if (bit_cursor.current_stream == nullptr) return BITS_NO_STREAM;
  return peek_bits(n) == value ? BITS_MATCH : BITS_DIFFER;
}

// A parser's own view of the bit cursor, kept in registers while a block
// or a macroblock header is read: the next 32..63 bits left-aligned in a
// 64-bit word, topped up by one 32-bit word whenever fewer than 32 remain,
// so a peek is a shift and a skip a shift and a (rarely taken) load. After
// ensure_words (BLOCK_WORDS) the whole block (at most 59 words with the
// words loaded ahead) or header lies inside the buffer and its slack, so
// reads need no checks; commit() hands the position back to bit_cursor,
// which must not be used in between.
struct RegisterBits {
  const std::uint32_t* start;  // word of the bit cursor at load()
  const std::uint32_t* next;   // next word to load
  std::uint64_t bits;          // unread bits, left-aligned
  int count;                   // valid bits in `bits`: 32..63 between reads
  // The next 32 bits.
  std::uint32_t peek32() const { return static_cast<std::uint32_t>(bits >> 32); }
  // The next n bits (1 <= n <= 32), consumed.
  std::uint32_t get(int n) {
    const std::uint32_t v = peek32() >> (32 - n);
    skip(n);
    return v;
  }
  void skip(int n) {  // 0 <= n <= 32
    bits <<= n;
    count -= n;
    if (count < 32) {
      bits |= static_cast<std::uint64_t>(*next++) << (32 - count);
      count += 32;
    }
  }
  static RegisterBits load() {
    const std::uint32_t* w = bit_cursor.word_ptr;
    const int offset = bit_cursor.bit_offset;
    std::uint64_t v = (static_cast<std::uint64_t>(w[0]) << 32) | w[1];
    return {w, w + 2, v << offset, 64 - offset};
  }
  void commit() const {
    const int pos = static_cast<int>(next - start) * 32 - count;
    const int words = pos >> 5;
    bit_cursor.word_ptr += words;
    bit_cursor.words_left -= words;
    bit_cursor.bit_offset = pos & 31;
    bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
  }
};

// ---- start codes and data blocks -------------------------------------------

// Moves the cursor to the next byte boundary, then to the first byte of the
// next 00 00 01 prefix (a 32-bit peek then yields the start code). Returns
// START_CODE_FOUND, NO_STREAM or DATA_EXHAUSTED.
StartCodeSearch seek_start_code();

// After skip_word over an extension or user data start code: the bytes up to
// the next start code prefix (possibly none), as a new block.
ByteBlock* read_header_data();
// The extra information of a picture or slice header (ISO/IEC 11172-2,
// 2.4.2.5/2.4.2.6): while the next bit is 1, a flag bit and 8 data bits.
// Returns nullptr when the first flag bit is 0.
ByteBlock* read_extra_bytes();
