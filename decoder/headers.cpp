#include "decoder/headers.h"

#include <cstdio>
#include <cstring>

#include "decoder/bit_buffer.h"

// Module state: the headers' record (see decoder/headers.h).
HeaderState header_state = {0, -1, 0};

void reset_header_state() { header_state = HeaderState{0, -1, 0}; }

// Optional extension data, then optional user data, after a header
// (ISO/IEC 11172-2, 2.4.2.2 to 2.4.2.5): at most one of each, in that order.
static void read_extension_and_user_data(ByteBlock*& ext, ByteBlock*& user) {
  seek_start_code();
  if (peek_bits(32) == EXT_START_CODE) {
    skip_word();
    free_byte_block(ext);
    ext = read_header_data();
  }
  if (peek_bits(32) == USER_DATA_START_CODE) {
    skip_word();
    free_byte_block(user);
    user = read_header_data();
  }
}

// 64 bytes in zigzag scan order into a row-major matrix.
static void read_matrix(std::uint8_t* matrix) {
  for (int i = 0; i < 64; ++i) matrix[zigzag_row_major[i]] = static_cast<std::uint8_t>(get_bits(8));
}

int parse_sequence_header(DecoderStream* stream) {
  const std::int64_t header_offset = cursor_bit_position() / 8;
  std::uint8_t intra_before[64], non_intra_before[64];
  std::memcpy(intra_before, stream->intra_matrix, 64);
  std::memcpy(non_intra_before, stream->non_intra_matrix, 64);
  skip_word();
  const std::uint32_t width = get_bits(12);
  const std::uint32_t height = get_bits(12);
  if (stream->horizontal_size != 0 &&
      (width != stream->horizontal_size || height != stream->vertical_size)) {
    // The pictures were made for the first size: a different size would make
    // the macroblock layer write outside them. Keep the size in use.
    if (!header_state.size_change_reported)
      std::fprintf(stderr, "Sequence header with size %ux%u ignored; keeping %ux%u.\n", width,
                   height, stream->horizontal_size, stream->vertical_size);
    header_state.size_change_reported = 1;
  } else {
    stream->horizontal_size = width;
    stream->vertical_size = height;
    stream->mb_width = static_cast<int>((width + 15) / 16);
    stream->mb_height = static_cast<int>((height + 15) / 16);
  }
  renew_macroblock_notes(stream);

  stream->aspect_ratio = static_cast<std::uint8_t>(get_bits(4));
  stream->picture_rate = static_cast<std::uint8_t>(get_bits(4));
  stream->bit_rate = get_bits(18);
  skip_bits(1);  // marker bit
  stream->vbv_buffer_size = get_bits(10);
  stream->constrained = static_cast<int>(get_bit());

  if (get_bit())
    read_matrix(stream->intra_matrix);
  else
    for (int i = 0; i < 64; ++i) stream->intra_matrix[i] = default_intra_matrix[i];
  if (get_bit())
    read_matrix(stream->non_intra_matrix);
  else
    for (int i = 0; i < 64; ++i) stream->non_intra_matrix[i] = DEFAULT_NON_INTRA_VALUE;
  if (header_state.matrices_header_offset < 0 || std::memcmp(intra_before, stream->intra_matrix, 64) != 0 ||
      std::memcmp(non_intra_before, stream->non_intra_matrix, 64) != 0)
    header_state.matrices_header_offset = header_offset;

  read_extension_and_user_data(stream->seq_ext_data, stream->seq_user_data);
  return 1;
}

int parse_group_header(DecoderStream* stream) {
  skip_word();
  stream->drop_frame = static_cast<int>(get_bit());
  stream->tc_hours = static_cast<int>(get_bits(5));
  stream->tc_minutes = static_cast<int>(get_bits(6));
  skip_bits(1);  // marker bit
  stream->tc_seconds = static_cast<int>(get_bits(6));
  stream->tc_pictures = static_cast<int>(get_bits(6));
  stream->closed_gop = static_cast<int>(get_bit());
  stream->broken_link = static_cast<int>(get_bit());
  read_extension_and_user_data(stream->gop_ext_data, stream->gop_user_data);
  return 1;
}

// full_pel flag and f_code of one direction. 0 when the f_code is 0, which
// ISO/IEC 11172-2 forbids and which would make the range 1 << -1.
static int read_motion_range(int& full_pel, int& r_size, int& f) {
  full_pel = static_cast<int>(get_bit());
  const int f_code = static_cast<int>(get_bits(3));
  if (f_code == 0) return 0;
  r_size = f_code - 1;
  f = 1 << r_size;
  return 1;
}

PictureHeaderResult parse_picture_header(DecoderStream* stream, int time_stamp) {
  stream->picture_offset = cursor_bit_position() / 8;  // the start code is byte aligned
  skip_word();
  // Until the header is accepted there is no picture to decode into: slices
  // that follow a skipped header must not land in the previous picture with
  // this header's type and motion ranges.
  stream->current = nullptr;
  stream->temporal_ref = static_cast<int>(get_bits(10));
  stream->picture_type = static_cast<int>(get_bits(3));

  const int type = stream->picture_type;
  if (type < I_TYPE || type > D_TYPE) return PICTURE_SKIPPED;  // forbidden / reserved
  if (type == B_TYPE && (stream->past == nullptr || stream->future == nullptr))
    return PICTURE_SKIPPED;
  if (type == P_TYPE && stream->future == nullptr) return PICTURE_SKIPPED;

  stream->vbv_delay = static_cast<int>(get_bits(16));
  if (type == P_TYPE || type == B_TYPE) {
    if (!read_motion_range(stream->full_pel_forward, stream->forward_r_size, stream->forward_f))
      return PICTURE_SKIPPED;
  }
  if (type == B_TYPE) {
    if (!read_motion_range(stream->full_pel_backward, stream->backward_r_size,
                           stream->backward_f))
      return PICTURE_SKIPPED;
  }
  free_byte_block(stream->picture_extra);
  stream->picture_extra = read_extra_bytes();
  read_extension_and_user_data(stream->picture_ext_data, stream->picture_user_data);

  stream->current = free_ring_picture(stream);
  stream->current->time_stamp = time_stamp;
  stream->slice.past_mb_address = -1;
  return PICTURE_ACCEPTED;
}

int check_stream_start(DecoderStream* stream) {
  load_cursor(stream);
  header_state.size_change_reported = 0;
  header_state.matrices_header_offset = -1;
  if (seek_start_code_within(NO_VIDEO_LIMIT) == SEARCH_LIMIT_REACHED) return STREAM_START_NO_VIDEO;
  if (peek_bits(32) != SEQ_START_CODE)
    return decoder_input.source->gave_up() ? STREAM_START_NO_VIDEO : 0;
  for (;;) {
    const std::uint32_t code = peek_bits(32);
    if (code == SEQ_START_CODE) {
      parse_sequence_header(stream);
      if (stream->horizontal_size == 0 || stream->vertical_size == 0) return 0;
    } else if (code == GOP_START_CODE) {
      parse_group_header(stream);
      if (stream->closed_gop == 0) header_state.open_gop_seen = 1;
    } else if (code == PICTURE_START_CODE) {
      save_cursor(stream);
      return 1;
    } else {
      return 0;
    }
  }
}

int sequence_is_mpeg2(const DecoderStream* stream) {
  constexpr int SEQUENCE_EXTENSION_ID = 1;
  const ByteBlock* ext = stream->seq_ext_data;
  return ext != nullptr && ext->size > 0 && (ext->bytes[0] >> 4) == SEQUENCE_EXTENSION_ID ? 1 : 0;
}
