#include "decoder/position_index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder/bit_buffer.h"
#include "decoder/headers.h"

// Module state: the index's record (see decoder/position_index.h).
PositionIndexState position_index = {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0xFFFFFF, 0, 0};

constexpr int MAX_ENTRIES = INDEX_SIZE - 1;  // entry 0 is skipped when moving

int init_position_index() {
  PositionIndexState& x = position_index;
  IndexEntry* table = x.index_table;
  x = PositionIndexState{table, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0xFFFFFF, 0, 0};
  if (x.index_table == nullptr) {
    x.index_table = static_cast<IndexEntry*>(std::calloc(INDEX_SIZE, sizeof(IndexEntry)));
    if (x.index_table == nullptr) {
      decoder_fail("Cannot allocate the picture position index.");
      return -1;
    }
  }
  std::memset(x.index_table, 0, INDEX_SIZE * sizeof(IndexEntry));
  return 0;
}

void release_position_index() {
  std::free(position_index.index_table);
  position_index.index_table = nullptr;
}

int intra_countdown_reload() { return header_state.open_gop_seen ? OPEN_GOP_INTRA_SKIP : 0; }

// Ring arithmetic over entries 1..INDEX_SIZE-1.
static int next_entry(int e) {
  if (e + 1 >= INDEX_SIZE) {
    position_index.index_wrapped = 1;
    return 1;
  }
  return e + 1;
}
static int previous_entry(int e) {
  if (e - 1 < 1) {
    position_index.index_wrapped = 1;
    return INDEX_SIZE - 1;
  }
  return e - 1;
}

int move_index_cursor(IndexOp op) {
  switch (op) {
    case INDEX_RESET:
      position_index.index_cursor = 0;
      if (position_index.index_complete) {
        position_index.entries_ahead += position_index.entries_behind;
        if (position_index.entries_ahead > MAX_ENTRIES) position_index.entries_ahead = MAX_ENTRIES;
      } else {
        position_index.entries_ahead = 0;
        std::memset(position_index.index_table, 0, INDEX_SIZE * sizeof(IndexEntry));
      }
      position_index.entries_behind = 0;
      return 0;
    case INDEX_ADVANCE:
      position_index.index_cursor = next_entry(position_index.index_cursor);
      if (position_index.entries_behind < MAX_ENTRIES) ++position_index.entries_behind;
      if (position_index.entries_ahead > 0)
        --position_index.entries_ahead;
      else if (!position_index.index_complete)
        position_index.index_table[position_index.index_cursor] = IndexEntry{0, 0, 0, -1};
      return position_index.index_cursor;
    case INDEX_RETREAT:
      position_index.index_cursor = previous_entry(position_index.index_cursor);
      if (position_index.entries_behind > 0)
        --position_index.entries_behind;
      else if (!position_index.index_complete)
        position_index.index_table[position_index.index_cursor] = IndexEntry{0, 0, 0, -1};
      if (position_index.entries_ahead < MAX_ENTRIES) ++position_index.entries_ahead;
      return position_index.index_cursor;
    case INDEX_PEEK_NEXT:
      if (position_index.entries_ahead > 0) return position_index.index_cursor + 1 >= INDEX_SIZE ? 1 : position_index.index_cursor + 1;
      return position_index.index_complete ? 0 : -1;
    case INDEX_CURRENT:
      return position_index.index_cursor;
    case INDEX_PEEK_PREVIOUS:
      if (position_index.entries_behind >= 2) return position_index.index_cursor - 1 < 1 ? INDEX_SIZE - 1 : position_index.index_cursor - 1;
      return position_index.index_complete ? 0 : -1;
    default:
      return position_index.index_cursor;
  }
}

void index_picture(int type, std::int64_t start_code_offset, IndexDirection direction) {
  if (direction == INDEX_BACKWARD)
    --position_index.picture_number;
  else
    ++position_index.picture_number;
  if (type != I_TYPE) return;
  if (position_index.intra_countdown > 0) {
    --position_index.intra_countdown;
    return;
  }
  position_index.intra_countdown = intra_countdown_reload();
  const IndexOp op = direction == INDEX_FROM_START ? INDEX_RESET
                     : direction == INDEX_FORWARD  ? INDEX_ADVANCE
                                                   : INDEX_RETREAT;
  const int e = move_index_cursor(op);
  position_index.index_table[e].picture = position_index.picture_number;
  if (!position_index.index_complete) {
    position_index.index_table[e].offset = start_code_offset;
    position_index.index_table[e].matrices_at = header_state.matrices_header_offset;
    position_index.index_table[e].matrices_extension_at = header_state.matrices_extension_offset;
  }
}

PictureHeaderResult parse_picture_header_and_index(DecoderStream* stream, int time_stamp,
                                                   IndexDirection direction) {
  const PictureHeaderResult result = parse_picture_header(stream, time_stamp);
  index_picture(stream->picture_type, stream->picture_offset, direction);
  return result;
}

void note_sequence_end() {
  PositionIndexState& x = position_index;
  if (x.seq_end_count == 0) {
    if (!x.index_wrapped) x.index_complete = 1;
    if (decoder_input.file_pos < decoder_input.file_length)
      std::fprintf(stderr, " more data after SEQ_END_CODE !!!! \n");
    ++x.seq_end_count;
  }
  x.intra_countdown = intra_countdown_reload();
}

// Makes `stream` current with an empty buffer whose next refill reads from
// `offset`. 0, or -1 when the input cannot be sought there.
static int reposition_forward(DecoderStream* stream, std::int64_t offset) {
  bit_cursor.current_stream = stream;
  bit_cursor.bit_offset = 0;
  bit_cursor.word_ptr = stream->buf_start;
  bit_cursor.words_left = 0;
  bit_cursor.cur_bits = 0;
  decoder_input.file_pos = offset;
  if (!input_seek(offset)) return -1;
  decoder_input.buffer_file_offset = offset;
  decoder_input.end_of_data = 0;
  return 0;
}

// Makes the cursor read from `offset` (a start code). 0, or -1 when the
// input cannot be sought or read there.
static int read_from(DecoderStream* stream, std::int64_t offset) {
  if (reposition_forward(stream, offset) != 0 ||
      refill_buffer(stream->buf_start, stream->capacity, bit_cursor.words_left,
                    bit_cursor.word_ptr) == REFILL_ERROR)
    return -1;
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
  return 0;
}

// Loads the quantiser matrices an entry's pictures are decoded with, when
// they are not the ones in force: the sequence header at `matrices_at` is
// read again (if one stands there; an entry never recorded holds 0), then
// the extensions of the picture at `matrices_extension_at` (ISO/IEC
// 13818-2 quant matrix extensions) when there is one. 0, or -1 when the
// input cannot be sought or read there.
static int restore_matrices(DecoderStream* stream, const IndexEntry& entry) {
  // No picture stands at offset 0 (a sequence header comes first): 0 there,
  // as in an entry never recorded, is no extension.
  const std::int64_t extension_at = entry.matrices_extension_at > 0 ? entry.matrices_extension_at : -1;
  if (entry.matrices_at == header_state.matrices_header_offset &&
      extension_at == header_state.matrices_extension_offset)
    return 0;
  if (read_from(stream, entry.matrices_at) != 0) return -1;
  if (peek_bits(32) == SEQ_START_CODE) parse_sequence_header(stream);
  if (extension_at > 0) {
    if (read_from(stream, extension_at) != 0) return -1;
    if (peek_bits(32) == PICTURE_START_CODE) apply_picture_extensions(stream);
    header_state.matrices_extension_offset = extension_at;
  }
  return 0;
}

IndexResult seek_to_entry(DecoderStream* stream, int entry) {
  const IndexEntry target = position_index.index_table[entry];
  IndexResult result = INDEX_MOVED;
  position_index.picture_number = target.picture - 1;
  // The entry is recorded again when its picture is decoded: with an open
  // first group the countdown would otherwise count the landed picture as
  // one to pass, the cursor would stay behind the entry, and the next jump
  // would land on the same picture again.
  position_index.intra_countdown = 0;
  if (restore_matrices(stream, target) != 0 || reposition_forward(stream, target.offset) != 0) {
    result = INDEX_FAILED;
  } else if (refill_buffer(stream->buf_start, stream->capacity, bit_cursor.words_left,
                           bit_cursor.word_ptr) == REFILL_ERROR) {
    result = INDEX_FAILED;
  } else {
    bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
  }
  update_references(stream, REF_RESET);
  save_cursor(stream);
  return result;
}

// The entry k places from entry e along the ring (entries 1..INDEX_SIZE-1),
// without the wrap flag that moving the cursor sets.
static int ring_entry(int e, int k) {
  const int n = INDEX_SIZE - 1;
  return ((e - 1 + k) % n + n) % n + 1;
}

// The ring offsets from the cursor of the recorded entries: from the oldest
// behind it (the cursor itself is the newest behind) to the last ahead.
static int oldest_offset() {
  return position_index.index_cursor == 0 ? 1 : 1 - position_index.entries_behind;
}
static int entry_at_offset(int k) {
  return position_index.index_cursor == 0 ? k : ring_entry(position_index.index_cursor, k);
}

int entry_at_or_before(int picture) {
  const PositionIndexState& x = position_index;
  int best = 0;
  for (int k = oldest_offset(); k <= x.entries_ahead; ++k) {
    if (k == 0 && x.index_cursor == 0) continue;
    const int e = entry_at_offset(k);
    if (x.index_table[e].picture > picture) break;  // pictures grow along the ring
    best = e;
  }
  return best;
}

IndexResult seek_to_recorded_entry(DecoderStream* stream, int entry) {
  PositionIndexState& x = position_index;
  if (entry == 0) return restart_stream(stream);
  int k = oldest_offset();
  while (k <= x.entries_ahead && entry_at_offset(k) != entry) ++k;
  if (k > x.entries_ahead) return restart_stream(stream);
  // One place before the entry: decoding its picture advances onto it.
  const int step = k - 1;
  x.entries_behind += step;
  x.entries_ahead -= step;
  x.index_cursor = (entry == 1 && !x.index_wrapped) ? 0 : ring_entry(entry, -1);
  return seek_to_entry(stream, entry);
}

IndexResult restart_stream(DecoderStream* stream) {
  decoder_input.file_pos = position_index.index_table[0].offset;
  const IndexResult result = seek_to_entry(stream, 0);
  position_index.picture_number = 0;
  move_index_cursor(INDEX_RESET);
  update_references(stream, REF_RESET);
  return result;
}

IndexResult scan_forward_to_intra(int time_stamp, DecoderStream* stream) {
  load_cursor(stream);
  // The pictures passed over are not decoded: nothing after the I picture
  // found may be predicted from the references held before the scan.
  update_references(stream, REF_RESET);
  IndexResult result = INDEX_MOVED;
  for (;;) {
    seek_start_code();
    const std::uint32_t code = peek_bits(32);
    if (code == SEQ_START_CODE) {
      parse_sequence_header(stream);
    } else if (code == GOP_START_CODE) {
      parse_group_header(stream);
    } else if (code == SEQ_END_CODE) {
      note_sequence_end();
      result = INDEX_AT_END;
      break;
    } else if (code == PICTURE_START_CODE) {
      if (parse_picture_header_and_index(stream, time_stamp, INDEX_FORWARD) == PICTURE_ACCEPTED &&
          stream->picture_type == I_TYPE)
        break;
    } else {
      skip_word();
    }
  }
  save_cursor(stream);
  return result;
}

IndexResult step_forward(int time_stamp, DecoderStream* stream) {
  const int e = move_index_cursor(INDEX_PEEK_NEXT);
  if (e == 0) return INDEX_AT_END;
  if (e > 0) return seek_to_entry(stream, e);
  for (;;) {
    const IndexResult result = scan_forward_to_intra(time_stamp, stream);
    if (result == INDEX_AT_END) return result;
    if (position_index.intra_countdown == intra_countdown_reload()) return result;
  }
}

IndexResult step_backward(int time_stamp, DecoderStream* stream, int changed) {
  const int e = move_index_cursor(INDEX_PEEK_PREVIOUS);
  if (e > 0) {
    const IndexResult result = seek_to_entry(stream, e);
    position_index.picture_number = position_index.index_table[e].picture + 1;
    return result;
  }
  if (e == 0) {
    position_index.picture_number = -1;
    return INDEX_AT_START;
  }
  position_index.intra_countdown = intra_countdown_reload();
  return scan_backward_to_intra(time_stamp, stream, changed);
}

// Bytes of a backward chunk (never more than the buffer holds).
static int backward_chunk_size(const DecoderStream* stream) {
  const int whole = stream->capacity * 4;
  if (position_index.backward_chunk_bytes <= 0) return whole;
  const int size = position_index.backward_chunk_bytes < 12 ? 12 : position_index.backward_chunk_bytes;
  return size < whole ? size : whole;
}

static unsigned chunk_byte(std::int64_t offset) {
  if (offset < position_index.chunk_start || offset >= position_index.chunk_start + position_index.chunk_length) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(bit_cursor.current_stream->buf_start);
  return bytes[offset - position_index.chunk_start];
}

// Reads the file bytes [start, end) into the stream's buffer as a chunk.
static int read_chunk(DecoderStream* stream, std::int64_t start, std::int64_t end) {
  if (!input_seek(start)) return -1;
  const std::size_t want = static_cast<std::size_t>(end - start);
  const long got = input_read(reinterpret_cast<unsigned char*>(stream->buf_start), want);
  if (got < 0) return -1;
  const std::int64_t pos = input_tell();
  if (pos >= 0) decoder_input.file_pos = pos;
  position_index.chunk_start = start;
  position_index.chunk_length = static_cast<int>(got);
  return 0;
}

int fill_backward(std::int64_t target, int read_flag) {
  DecoderStream* stream = bit_cursor.current_stream;
  if (stream == nullptr) return -1;
  const int size = backward_chunk_size(stream);
  if (target == 0) {
    // The chunk before the one in the buffer, ending 8 bytes into it.
    if (position_index.chunk_start <= 0) return 0;
    const std::int64_t first_unvisited = position_index.chunk_start - 1;
    const std::int64_t end = position_index.chunk_start + 8;
    const std::int64_t start = end - size > 0 ? end - size : 0;
    if (read_chunk(stream, start, end) != 0) return -1;
    const std::int64_t next = first_unvisited - position_index.chunk_start;
    position_index.scan_next = static_cast<int>(next < position_index.chunk_length ? next : position_index.chunk_length - 1);
    return 1;
  }
  const std::int64_t upper = target + 4;  // the scan visits bytes before this
  position_index.last_three = 0xFFFFFF;
  // The forward reader's words, when they cover the target and the value
  // bytes after it: put them back in file order and scan them in place.
  const std::int64_t words_valid =
      (bit_cursor.word_ptr - stream->buf_start) + bit_cursor.words_left - (decoder_input.end_of_data ? 2 : 0);
  std::int64_t forward_bytes = words_valid > 0 ? 4 * words_valid : 0;
  if (decoder_input.file_length > 0 && decoder_input.buffer_file_offset + forward_bytes > decoder_input.file_length)
    forward_bytes = decoder_input.file_length - decoder_input.buffer_file_offset;
  if (!read_flag && target > decoder_input.buffer_file_offset + 8 &&
      upper + 8 <= decoder_input.buffer_file_offset + forward_bytes) {
    std::uint32_t* w = stream->buf_start;
    for (std::int64_t i = 0; i < (forward_bytes + 3) / 4; ++i) {
      const std::uint32_t v = w[i];
      auto* b = reinterpret_cast<unsigned char*>(w + i);
      b[0] = static_cast<unsigned char>(v >> 24);
      b[1] = static_cast<unsigned char>(v >> 16);
      b[2] = static_cast<unsigned char>(v >> 8);
      b[3] = static_cast<unsigned char>(v);
    }
    position_index.chunk_start = decoder_input.buffer_file_offset;
    position_index.chunk_length = static_cast<int>(forward_bytes);
  } else {
    const std::int64_t end = upper + 8;
    const std::int64_t start = end - size > 0 ? end - size : 0;
    if (read_chunk(stream, start, end) != 0) return -1;
  }
  // The forward words are gone; the forward reader is repositioned before
  // forward reading resumes.
  bit_cursor.words_left = 0;
  bit_cursor.word_ptr = stream->buf_start;
  bit_cursor.bit_offset = 0;
  const std::int64_t top = upper < position_index.chunk_start + position_index.chunk_length ? upper : position_index.chunk_start + position_index.chunk_length;
  position_index.scan_next = static_cast<int>(top - 1 - position_index.chunk_start);
  return 1;
}

int prev_start_code() {
  for (;;) {
    if (position_index.scan_next < 0) {
      const int r = fill_backward(0, 1);
      if (r < 0) return PREV_READ_FAILED;
      if (r == 0) return PREV_AT_FILE_START;
      if (position_index.scan_next < 0) return PREV_AT_FILE_START;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(bit_cursor.current_stream->buf_start);
    const std::int64_t p = position_index.chunk_start + position_index.scan_next;
    position_index.last_three = (static_cast<std::uint32_t>(bytes[position_index.scan_next]) << 16) | (position_index.last_three >> 8);
    --position_index.scan_next;
    if (position_index.last_three == START_CODE_PREFIX) {
      position_index.prev_code_offset = p;
      const unsigned value = chunk_byte(p + 3);
      if (value == 0) return PREV_PICTURE_CODE | ((chunk_byte(p + 5) >> 3) & 7);
      return 0x100 | static_cast<int>(value);
    }
  }
}

IndexResult scan_backward_to_intra(int time_stamp, DecoderStream* stream, int changed) {
  load_cursor(stream);
  const IndexEntry here = position_index.index_table[position_index.index_cursor];
  position_index.picture_number = here.picture;
  const std::int64_t target = (here.offset & ~static_cast<std::int64_t>(3)) - 8;
  IndexResult result = INDEX_MOVED;
  bool positioned = false;  // the forward reader stands on the code found
  // The scan stops at a sequence header, so the pictures it lands on use the
  // matrices of the current entry (playing on may have loaded others). A
  // reload moves the forward reader, so the backward chunk is then read anew.
  const std::int64_t matrices_before = header_state.matrices_header_offset;
  const std::int64_t extension_before = header_state.matrices_extension_offset;
  if (restore_matrices(stream, here) != 0) {
    save_cursor(stream);
    return INDEX_FAILED;
  }
  if (header_state.matrices_header_offset != matrices_before ||
      header_state.matrices_extension_offset != extension_before)
    changed = 1;
  const int filled = target > 0 ? fill_backward(target, changed) : 0;
  if (filled < 0) {
    result = INDEX_FAILED;
  } else if (filled == 0) {
    position_index.picture_number = -1;
    result = INDEX_AT_START;
  } else {
    for (;;) {
      const int code = prev_start_code();
      if (code == PREV_READ_FAILED) {
        result = INDEX_FAILED;
        break;
      }
      if (code == PREV_AT_FILE_START) {
        position_index.picture_number = -1;
        result = INDEX_AT_START;
        break;
      }
      if (code == static_cast<int>(SEQ_START_CODE & 0x1FF)) {
        if (reposition_forward(stream, position_index.prev_code_offset) != 0) {
          result = INDEX_FAILED;
          break;
        }
        positioned = true;
        position_index.picture_number = -1;
        result = INDEX_AT_START;
        break;
      }
      if (code == (PREV_PICTURE_CODE | I_TYPE)) {
        if (position_index.prev_code_offset <= position_index.index_table[0].offset) {
          position_index.picture_number = -1;
          result = INDEX_AT_START;
          break;
        }
        if (position_index.intra_countdown > 0) {
          --position_index.intra_countdown;
          index_picture(B_TYPE, position_index.prev_code_offset, INDEX_BACKWARD);
          continue;
        }
        if (reposition_forward(stream, position_index.prev_code_offset) != 0) {
          result = INDEX_FAILED;
          break;
        }
        // The I picture's header is read here; the next driver step decodes
        // its slices. Nothing is predicted across the jump.
        update_references(stream, REF_RESET);
        parse_picture_header_and_index(stream, time_stamp, INDEX_BACKWARD);
        result = INDEX_MOVED;
        break;
      }
      if (code == (PREV_PICTURE_CODE | P_TYPE)) index_picture(P_TYPE, position_index.prev_code_offset, INDEX_BACKWARD);
      else if (code == (PREV_PICTURE_CODE | B_TYPE)) index_picture(B_TYPE, position_index.prev_code_offset, INDEX_BACKWARD);
    }
  }
  // At the start without a sequence header in reach, the buffer holds backward
  // bytes: leave the forward reader on the start position, where the
  // controller's restart goes anyway.
  if (result == INDEX_AT_START && filled > 0 && !positioned &&
      reposition_forward(stream, position_index.index_table[0].offset) != 0)
    result = INDEX_FAILED;
  save_cursor(stream);
  return result;
}
