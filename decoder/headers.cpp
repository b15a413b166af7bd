#include "decoder/headers.h"

#include <cstdio>
#include <cstring>

#include "decoder/bit_buffer.h"

// Module state: the headers' record (see decoder/headers.h).
HeaderState header_state = {0, -1, 0, 0, -1};

void reset_header_state() { header_state = HeaderState{0, -1, 0, 0, -1}; }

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

// ---- ISO/IEC 13818-2 extensions -------------------------------------------------

namespace {

// extension_start_code_identifier (ISO/IEC 13818-2 6.3.1, Table 6-2).
enum ExtensionId : int {
  SEQUENCE_EXTENSION_ID = 1,
  SEQUENCE_DISPLAY_EXTENSION_ID = 2,
  QUANT_MATRIX_EXTENSION_ID = 3,
  SEQUENCE_SCALABLE_EXTENSION_ID = 5,
  PICTURE_CODING_EXTENSION_ID = 8,
  PICTURE_SPATIAL_SCALABLE_EXTENSION_ID = 9,
  PICTURE_TEMPORAL_SCALABLE_EXTENSION_ID = 10,
};

// Big-endian bits of an extension's bytes as read_header_data collected
// them (after the start code); zero bits beyond its end.
struct ExtensionBits {
  const ByteBlock* block;
  std::size_t bit = 0;
  unsigned get(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      const std::size_t at = bit >> 3;
      const unsigned b = at < block->size ? (block->bytes[at] >> (7 - (bit & 7))) & 1u : 0u;
      v = (v << 1) | b;
    }
    return v;
  }
};

int extension_id(const ByteBlock* block) {
  return block != nullptr && block->size > 0 ? block->bytes[0] >> 4 : -1;
}

// 6.2.2.3.
void read_sequence_extension(SequenceExtension& e, ExtensionBits in) {
  in.get(4);
  e.present = 1;
  e.profile_and_level = static_cast<int>(in.get(8));
  e.progressive_sequence = static_cast<int>(in.get(1));
  e.chroma_format = static_cast<int>(in.get(2));
  e.horizontal_size_extension = static_cast<int>(in.get(2));
  e.vertical_size_extension = static_cast<int>(in.get(2));
  e.bit_rate_extension = static_cast<int>(in.get(12));
  in.get(1);  // marker bit
  e.vbv_buffer_size_extension = static_cast<int>(in.get(8));
  e.low_delay = static_cast<int>(in.get(1));
  e.frame_rate_extension_n = static_cast<int>(in.get(2));
  e.frame_rate_extension_d = static_cast<int>(in.get(5));
}

// 6.2.2.4.
void read_sequence_display_extension(SequenceExtension& e, ExtensionBits in) {
  in.get(4);
  e.display_present = 1;
  e.video_format = static_cast<int>(in.get(3));
  e.colour_description = static_cast<int>(in.get(1));
  if (e.colour_description) {
    e.colour_primaries = static_cast<int>(in.get(8));
    e.transfer_characteristics = static_cast<int>(in.get(8));
    e.matrix_coefficients = static_cast<int>(in.get(8));
  }
  e.display_horizontal_size = static_cast<int>(in.get(14));
  in.get(1);  // marker bit
  e.display_vertical_size = static_cast<int>(in.get(14));
}

// 6.2.3.2: matrices in zigzag order whatever the scan, into the row-major
// matrices in force (they hold until the next sequence header). The
// chrominance matrices of 4:2:2 and 4:4:4 are not kept (those formats are
// refused).
void read_quant_matrix_extension(DecoderStream* s, ExtensionBits in) {
  std::uint8_t intra_before[64], non_intra_before[64];
  std::memcpy(intra_before, s->intra_matrix, 64);
  std::memcpy(non_intra_before, s->non_intra_matrix, 64);
  in.get(4);
  if (in.get(1))
    for (int i = 0; i < 64; ++i) s->intra_matrix[zigzag_row_major[i]] = static_cast<std::uint8_t>(in.get(8));
  if (in.get(1))
    for (int i = 0; i < 64; ++i)
      s->non_intra_matrix[zigzag_row_major[i]] = static_cast<std::uint8_t>(in.get(8));
  if (std::memcmp(intra_before, s->intra_matrix, 64) != 0 ||
      std::memcmp(non_intra_before, s->non_intra_matrix, 64) != 0)
    header_state.matrices_extension_offset = s->picture_offset;
}

// 6.2.3.1.
void read_picture_coding_extension(PictureCodingExtension& p, ExtensionBits in) {
  in.get(4);
  p.present = 1;
  for (auto& direction : p.f_code)
    for (int& f : direction) f = static_cast<int>(in.get(4));
  p.intra_dc_precision = static_cast<int>(in.get(2));
  p.picture_structure = static_cast<int>(in.get(2));
  p.top_field_first = static_cast<int>(in.get(1));
  p.frame_pred_frame_dct = static_cast<int>(in.get(1));
  p.concealment_motion_vectors = static_cast<int>(in.get(1));
  p.q_scale_type = static_cast<int>(in.get(1));
  p.intra_vlc_format = static_cast<int>(in.get(1));
  p.alternate_scan = static_cast<int>(in.get(1));
  p.repeat_first_field = static_cast<int>(in.get(1));
  p.chroma_420_type = static_cast<int>(in.get(1));
  p.progressive_frame = static_cast<int>(in.get(1));
}

// Extensions and user data after a header of an MPEG-2 stream, as many as
// there are, in any order (6.2.2.2.2 extension_and_user_data). The first
// extension's bytes stay in `ext` (the sequence or the picture coding
// extension), the last user data in `user`.
void read_mpeg2_extensions(DecoderStream* s, ByteBlock*& ext, ByteBlock*& user) {
  bool first = true;
  for (;;) {
    seek_start_code();
    const std::uint32_t code = peek_bits(32);
    if (code == USER_DATA_START_CODE) {
      skip_word();
      free_byte_block(user);
      user = read_header_data();
      continue;
    }
    if (code != EXT_START_CODE) return;
    skip_word();
    ByteBlock* block = read_header_data();
    const ExtensionBits in{block};
    switch (extension_id(block)) {
      case SEQUENCE_EXTENSION_ID: read_sequence_extension(s->sequence_extension, in); break;
      case SEQUENCE_DISPLAY_EXTENSION_ID:
        read_sequence_display_extension(s->sequence_extension, in);
        break;
      case SEQUENCE_SCALABLE_EXTENSION_ID: s->sequence_extension.scalable = 1; break;
      case QUANT_MATRIX_EXTENSION_ID: read_quant_matrix_extension(s, in); break;
      case PICTURE_CODING_EXTENSION_ID: read_picture_coding_extension(s->picture_coding, in); break;
      case PICTURE_SPATIAL_SCALABLE_EXTENSION_ID:
      case PICTURE_TEMPORAL_SCALABLE_EXTENSION_ID: s->picture_coding.scalable = 1; break;
      default: break;  // copyright, picture display and others: nothing decoded from them
    }
    if (first) {
      free_byte_block(ext);
      ext = block;
      first = false;
    } else {
      free_byte_block(block);
    }
  }
}

// Whether the cursor stands on a sequence extension's start code (its
// identifier is the four bits after the code); consumes nothing.
bool at_sequence_extension() {
  seek_start_code();
  ensure_words(3);
  RegisterBits in = RegisterBits::load();
  if (in.get(32) != EXT_START_CODE) return false;
  return static_cast<int>(in.get(4)) == SEQUENCE_EXTENSION_ID;
}

// Whether an MPEG-2 picture is decoded here: it has a picture coding
// extension and no scalable one, it is a frame picture of type I, P or B,
// and the f_codes of the directions its type predicts in are 1..9 (6.3.10;
// 0 is forbidden, 15 marks a direction not used).
bool mpeg2_picture_decodable(DecoderStream* s) {
  const PictureCodingExtension& p = s->picture_coding;
  if (!p.present || p.scalable || s->picture_type == D_TYPE) return false;
  if (p.picture_structure != FRAME_PICTURE) return false;
  auto valid = [](int f) { return f >= 1 && f <= 9; };
  if (s->picture_type != I_TYPE && !(valid(p.f_code[0][0]) && valid(p.f_code[0][1]))) return false;
  if (s->picture_type == B_TYPE && !(valid(p.f_code[1][0]) && valid(p.f_code[1][1]))) return false;
  // The picture header's full_pel bits are 0 in ISO/IEC 13818-2 video.
  s->full_pel_forward = s->full_pel_backward = 0;
  return true;
}

}  // namespace

int parse_sequence_header(DecoderStream* stream) {
  const std::int64_t header_offset = cursor_bit_position() / 8;
  std::uint8_t intra_before[64], non_intra_before[64];
  std::memcpy(intra_before, stream->intra_matrix, 64);
  std::memcpy(non_intra_before, stream->non_intra_matrix, 64);
  skip_word();
  std::uint32_t width = get_bits(12);
  std::uint32_t height = get_bits(12);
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
  // Matrices a quant matrix extension loaded end here too.
  if (header_state.matrices_header_offset < 0 || header_state.matrices_extension_offset >= 0 ||
      std::memcmp(intra_before, stream->intra_matrix, 64) != 0 ||
      std::memcmp(non_intra_before, stream->non_intra_matrix, 64) != 0)
    header_state.matrices_header_offset = header_offset;
  header_state.matrices_extension_offset = -1;

  // A sequence extension right after the header makes the stream ISO/IEC
  // 13818-2 video (6.2.2.3): its extensions and user data come in any
  // order. Otherwise the ISO/IEC 11172-2 order.
  SequenceExtension& e = stream->sequence_extension;
  if (at_sequence_extension()) {
    e = SequenceExtension{};
    read_mpeg2_extensions(stream, stream->seq_ext_data, stream->seq_user_data);
    width |= static_cast<std::uint32_t>(e.horizontal_size_extension) << 12;
    height |= static_cast<std::uint32_t>(e.vertical_size_extension) << 12;
  } else {
    e.present = 0;
    read_extension_and_user_data(stream->seq_ext_data, stream->seq_user_data);
  }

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
    // An interlaced sequence's frames are whole pairs of fields of whole
    // macroblocks (ISO/IEC 13818-2 6.3.3).
    stream->mb_height = e.present && !e.progressive_sequence
                            ? 2 * static_cast<int>((height + 31) / 32)
                            : static_cast<int>((height + 15) / 16);
  }
  renew_macroblock_notes(stream);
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
  if (stream->sequence_extension.present)
    read_mpeg2_extensions(stream, stream->gop_ext_data, stream->gop_user_data);
  else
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
  if (stream->sequence_extension.present) {
    stream->picture_coding = PictureCodingExtension{};
    read_mpeg2_extensions(stream, stream->picture_ext_data, stream->picture_user_data);
    if (!mpeg2_picture_decodable(stream)) return PICTURE_SKIPPED;
  } else {
    read_extension_and_user_data(stream->picture_ext_data, stream->picture_user_data);
  }

  stream->current = free_ring_picture(stream);
  stream->current->time_stamp = time_stamp;
  stream->slice.past_mb_address = -1;
  return PICTURE_ACCEPTED;
}

// The picture_structure of the picture whose start code the cursor stands
// on, into header_state.first_picture_structure (0 when its picture coding
// extension is not within the words the buffer holds). Reads a copy of the
// cursor over the valid words and never refills: the saved cursor stays
// valid.
static void peek_first_picture_structure() {
  header_state.first_picture_structure = 0;
  constexpr int PEEK_WORDS = 64;  // far more than a picture header and its extension
  const int words = bit_cursor.words_left < PEEK_WORDS ? bit_cursor.words_left : PEEK_WORDS;
  // The header's fixed fields take at most three words.
  if (words < 4) return;
  RegisterBits in = RegisterBits::load();
  in.skip(32);
  in.skip(10);
  const int type = static_cast<int>(in.get(3));
  in.skip(16);
  if (type == P_TYPE || type == B_TYPE) in.skip(4);
  if (type == B_TYPE) in.skip(4);
  while (in.get(1)) in.skip(8);  // extra information
  // Byte boundaries up to the first start code within the words.
  for (int bytes = 0; bytes < 4 * (words - 3); ++bytes) {
    const int used = static_cast<int>(in.next - in.start) * 32 - in.count;
    if (used % 8 != 0) {
      in.skip(8 - used % 8);
      continue;
    }
    if ((in.peek32() >> 8) == START_CODE_PREFIX) {
      if (in.peek32() != EXT_START_CODE) return;
      in.skip(32);
      if (static_cast<int>(in.get(4)) != PICTURE_CODING_EXTENSION_ID) return;
      in.skip(16 + 2);  // f_codes, intra_dc_precision
      header_state.first_picture_structure = static_cast<int>(in.get(2));
      return;
    }
    in.skip(8);
  }
}

void apply_picture_extensions(DecoderStream* stream) {
  stream->picture_offset = cursor_bit_position() / 8;
  skip_word();
  skip_bits(10);
  const int type = static_cast<int>(get_bits(3));
  skip_bits(16);
  if (type == P_TYPE || type == B_TYPE) skip_bits(4);
  if (type == B_TYPE) skip_bits(4);
  free_byte_block(read_extra_bytes());
  if (stream->sequence_extension.present)
    read_mpeg2_extensions(stream, stream->picture_ext_data, stream->picture_user_data);
}

int check_stream_start(DecoderStream* stream) {
  load_cursor(stream);
  header_state.size_change_reported = 0;
  header_state.matrices_header_offset = -1;
  header_state.matrices_extension_offset = -1;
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
      if (stream->sequence_extension.present) peek_first_picture_structure();
      return 1;
    } else {
      return 0;
    }
  }
}

int sequence_is_mpeg2(const DecoderStream* stream) { return stream->sequence_extension.present; }

const char* mpeg2_refusal(const DecoderStream* stream) {
  const SequenceExtension& e = stream->sequence_extension;
  if (!e.present) return nullptr;
  // profile_and_level with its escape bit set (Table 8-1): 0x8E and 0x8D
  // are the Multi-view profile, 0x82 and 0x85 the 4:2:2 profile.
  const int escape_code = e.profile_and_level & 0x8F;
  if (escape_code == 0x8E || escape_code == 0x8D) return "multiview video is not supported";
  if (e.chroma_format == CHROMA_422) return "4:2:2 video is not supported";
  if (e.chroma_format == CHROMA_444) return "4:4:4 video is not supported";
  if (e.chroma_format != CHROMA_420) return "MPEG-2 video of a reserved chroma format is not supported";
  if (e.scalable) return "scalable video is not supported";
  if (header_state.first_picture_structure == TOP_FIELD ||
      header_state.first_picture_structure == BOTTOM_FIELD)
    return "MPEG-2 field pictures are not supported";
  return nullptr;
}
