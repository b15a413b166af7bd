#include "decoder/bit_buffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Module state.
// Per run: the input and where the buffer's words came from.
DecoderInput decoder_input = {standard_input_source(), 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0};

void reset_decoder_input(InputSource* source) {
  DecoderInput& in = decoder_input;
  std::uint8_t* const ahead = in.ahead;  // the read-ahead store is kept for the next run
  const std::size_t allocated = in.ahead_allocated;
  in = DecoderInput{source != nullptr ? source : standard_input_source(), 0, 0, 0, 0, 0,
                    ahead, allocated, 0, 0, 0};
  const std::int64_t length = in.source->length();
  in.file_length = length > 0 ? length : 0;
  in.source->seek(0);  // the input is read from its start
}

long input_read(unsigned char* into, std::size_t size) {
  DecoderInput& in = decoder_input;
  const std::size_t held = in.ahead_end - in.ahead_begin;
  const std::size_t n = size < held ? size : held;
  if (n > 0) std::memcpy(into, in.ahead + in.ahead_begin, n);
  in.ahead_begin += n;
  if (n == size) return static_cast<long>(n);
  if (in.ahead_at_end) return static_cast<long>(n);  // the source ended there
  const long more = in.source->read(into + n, size - n);
  if (more < 0) return -1;
  return static_cast<long>(n) + more;
}

std::int64_t input_tell() {
  const DecoderInput& in = decoder_input;
  const std::int64_t pos = in.source->tell();
  if (pos < 0) return pos;
  return pos - static_cast<std::int64_t>(in.ahead_end - in.ahead_begin);
}

bool input_seek(std::int64_t offset) {
  DecoderInput& in = decoder_input;
  in.ahead_begin = in.ahead_end = 0;
  in.ahead_at_end = 0;
  return in.source->seek(offset);
}

std::size_t input_read_ahead(std::size_t bytes, const std::uint8_t** bytes_out) {
  DecoderInput& in = decoder_input;
  if (in.ahead_begin > 0) {  // what was taken makes room
    std::memmove(in.ahead, in.ahead + in.ahead_begin, in.ahead_end - in.ahead_begin);
    in.ahead_end -= in.ahead_begin;
    in.ahead_begin = 0;
  }
  // A source whose bytes are still to come (a stalled pipe) is not waited
  // for: what is held serves, and the caller decodes without reading ahead.
  const std::int64_t available = in.source->available();
  if (available >= 0 && in.ahead_end + static_cast<std::size_t>(available) < bytes && !in.ahead_at_end) {
    *bytes_out = in.ahead;
    return in.ahead_end;
  }
  if (in.ahead_end < bytes && !in.ahead_at_end) {
    if (in.ahead_allocated < bytes) {
      in.ahead = static_cast<std::uint8_t*>(decoder_realloc(in.ahead, bytes));
      in.ahead_allocated = bytes;
    }
    const long got = in.source->read(in.ahead + in.ahead_end, bytes - in.ahead_end);
    // A read error is left to the refill that reaches it (the source reports
    // it again); what was held stays.
    if (got >= 0) {
      in.ahead_end += static_cast<std::size_t>(got);
      // A short read ends the input, unless it met an error (kept for the
      // refill that reaches it).
      if (in.ahead_end < bytes && in.source->read_error() == 0) in.ahead_at_end = 1;
    }
  }
  *bytes_out = in.ahead;
  return in.ahead_end;
}

static inline std::uint32_t from_big_endian(std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(w);
  return w;
}

void load_cursor(DecoderStream* stream) {
  bit_cursor.current_stream = stream;
  bit_cursor.bit_offset = static_cast<int>(stream->bit_offset);
  bit_cursor.word_ptr = stream->word_ptr;
  bit_cursor.words_left = stream->words_left;
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
}

void save_cursor(DecoderStream* stream) {
  stream->word_ptr = bit_cursor.word_ptr;
  stream->words_left = bit_cursor.words_left;
  stream->bit_offset = static_cast<std::uint32_t>(bit_cursor.bit_offset);
}

RefillResult refill_buffer(std::uint32_t* buf_start, int capacity, int& length,
                  std::uint32_t*& pointer) {
  const int kept = length > 0 ? length : 0;
  // The kept words (or, past the end, the word the cursor stands on) move to
  // the start of the buffer, and with them the buffer's file offset.
  DecoderInput& in = decoder_input;
  in.buffer_file_offset += 4 * static_cast<std::int64_t>(pointer - buf_start);
  if (kept > 0 && pointer != buf_start)
    std::memmove(buf_start, pointer, static_cast<std::size_t>(kept) * 4);
  pointer = buf_start;
  if (kept >= capacity) {  // nothing to make room for (a large ensure_words)
    length = kept;
    return REFILL_OK;
  }

  auto* dst = reinterpret_cast<unsigned char*>(buf_start + kept);
  const std::size_t want = static_cast<std::size_t>(capacity - kept) * 4;
  const long read = input_read(dst, want);
  if (read < 0) return REFILL_ERROR;
  const std::size_t got = static_cast<std::size_t>(read);
  const std::int64_t pos = input_tell();
  if (pos >= 0) in.file_pos = (pos + 3) & ~static_cast<std::int64_t>(3);

  // A partial last word reads as if padded with zero bytes.
  const std::size_t words = (got + 3) / 4;
  if (got % 4 != 0) std::memset(dst + got, 0, words * 4 - got);

  if (words == 0) {
    // End of data: a zero word and a sequence end code follow the last data
    // word, counted as data, so the stream ends like one that carries its own
    // sequence end code.
    buf_start[kept] = 0x00000000;
    buf_start[kept + 1] = SEQ_END_CODE;
    length = kept + 2;
    in.end_of_data = 1;
    return REFILL_END;
  }
  std::uint32_t* w = buf_start + kept;
  for (std::size_t i = 0; i < words; ++i) w[i] = from_big_endian(w[i]);
  length = kept + static_cast<int>(words);
  in.buffer_bytes = 4 * static_cast<std::int64_t>(length);
  in.end_of_data = 0;
  return REFILL_OK;
}

void refill_or_finish(int words) {
  DecoderStream* stream = bit_cursor.current_stream;
  if (stream == nullptr) {
    if (bit_cursor.check_log != nullptr) log_check(words);
    return;
  }
  const RefillResult result = refill_buffer(stream->buf_start, stream->capacity,
                                   bit_cursor.words_left, bit_cursor.word_ptr);
  if (result == REFILL_ERROR) {
    decoder_setup.exits.read_error(decoder_input.source->read_error());
    std::exit(1);  // a hook that returns still ends the program
  }
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
}

void set_check_budget() {
  CheckLog& log = *bit_cursor.check_log;
  const int w = static_cast<int>(bit_cursor.word_ptr - log.base);
  while (log.window < log.window_count && w > log.windows[log.window].high) ++log.window;
  // Fails at the first check past the held data or into the next window.
  int budget = log.limit - w;
  if (log.window < log.window_count) {
    const int to_window = log.windows[log.window].low - w;
    if (to_window < budget) budget = to_window;
  }
  // Inside a window every check fails (all ask for 2 words or more).
  bit_cursor.words_left = budget > 1 ? budget : 1;
}

void log_check(int words) {
  CheckLog& log = *bit_cursor.check_log;
  const int w = static_cast<int>(bit_cursor.word_ptr - log.base);
  if (w + words > log.limit) {
    // Zero words follow the held data: the parse meets a damaged code or
    // the end of a slice soon, and a start code search gives up.
    log.overrun = 1;
    bit_cursor.words_left = 0;
    return;
  }
  while (log.window < log.window_count && w > log.windows[log.window].high) ++log.window;
  if (log.window < log.window_count && w + words > log.windows[log.window].low) {
    if (log.count < log.capacity)
      log.records[log.count++] = CheckRecord{w, words};
    else
      log.overflow = 1;
  }
  set_check_budget();
}

std::int64_t cursor_bit_position() {
  const DecoderStream* stream = bit_cursor.current_stream;
  const std::int64_t words = stream ? bit_cursor.word_ptr - stream->buf_start : 0;
  return decoder_input.buffer_file_offset * 8 + words * 32 + bit_cursor.bit_offset;
}

StartCodeSearch seek_start_code() {
  // (A slice worker's cursor has no stream but held words.)
  if (bit_cursor.current_stream == nullptr && bit_cursor.check_log == nullptr) return NO_STREAM;
  check_buffer();
  const int r = bit_cursor.bit_offset & 7;
  if (r != 0) skip_bits_unchecked(8 - r);
  // Byte by byte until the next 24 bits are the prefix 00 00 01. Looking
  // ahead (rather than backing up after the 01) keeps every byte of the
  // prefix in the buffer across a refill. After a run of zero stuffing the
  // cursor ends on the first of the three prefix bytes.
  for (;;) {
    check_buffer();
    if (bit_cursor.words_left <= 0) return DATA_EXHAUSTED;
    if (peek_bits_unchecked(24) == START_CODE_PREFIX) return START_CODE_FOUND;
    skip_bits_unchecked(8);
  }
}

StartCodeSearch seek_start_code_within(std::int64_t bytes) {
  if (bit_cursor.current_stream == nullptr) return NO_STREAM;
  check_buffer();
  const int r = bit_cursor.bit_offset & 7;
  if (r != 0) skip_bits_unchecked(8 - r);
  for (std::int64_t passed = 0;; ++passed) {
    check_buffer();
    if (bit_cursor.words_left <= 0) return DATA_EXHAUSTED;
    if (peek_bits_unchecked(24) == START_CODE_PREFIX) return START_CODE_FOUND;
    if (passed >= bytes) return SEARCH_LIMIT_REACHED;
    skip_bits_unchecked(8);
  }
}

namespace {
// Appends to a block that grows by 1024 bytes when full.
struct BlockBuilder {
  static constexpr std::size_t GROWTH = 1024;
  std::uint8_t* bytes = static_cast<std::uint8_t*>(decoder_malloc(GROWTH));
  std::size_t size = 0;
  std::size_t allocated = GROWTH;
  void append(std::uint32_t b) {
    bytes[size++] = static_cast<std::uint8_t>(b);
    if (size == allocated) {
      allocated += GROWTH;
      bytes = static_cast<std::uint8_t*>(decoder_realloc(bytes, allocated));
    }
  }
  ByteBlock* finish() {
    auto* block = static_cast<ByteBlock*>(decoder_malloc(sizeof(ByteBlock)));
    block->size = size;
    if (size == 0) {
      std::free(bytes);
      block->bytes = nullptr;
    } else {
      block->bytes = static_cast<std::uint8_t*>(decoder_realloc(bytes, size));
    }
    return block;
  }
};
}  // namespace

ByteBlock* read_header_data() {
  BlockBuilder block;
  while (peek_bits(24) != START_CODE_PREFIX) block.append(get_bits(8));
  return block.finish();
}

ByteBlock* read_extra_bytes() {
  if (get_bit() == 0) return nullptr;
  BlockBuilder block;
  do {
    block.append(get_bits(8));
  } while (get_bit() == 1);
  return block.finish();
}
