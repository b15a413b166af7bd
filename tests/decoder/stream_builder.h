// Synthetic header layers for stream-layer tests, written with the test bit
// writer field by field as ISO/IEC 11172-2, 2.4.2 lays them out.
#pragma once

#include <cstdint>

#include "tests/support/bit_writer.h"

struct SequenceFields {
  unsigned width = 64, height = 48;
  unsigned aspect = 1, rate = 3, bit_rate = 1000, vbv = 20, constrained = 0;
  const std::uint8_t* intra = nullptr;      // 64 bytes in zigzag scan order
  const std::uint8_t* non_intra = nullptr;  // 64 bytes in zigzag scan order
};

inline void write_sequence_header(BitWriter& w, const SequenceFields& f = {}) {
  w.start_code(0xB3).bits(f.width, 12).bits(f.height, 12).bits(f.aspect, 4).bits(f.rate, 4);
  w.bits(f.bit_rate, 18).bit(1).bits(f.vbv, 10).bit(f.constrained);
  w.bit(f.intra != nullptr);
  if (f.intra)
    for (int i = 0; i < 64; ++i) w.byte(f.intra[i]);
  w.bit(f.non_intra != nullptr);
  if (f.non_intra)
    for (int i = 0; i < 64; ++i) w.byte(f.non_intra[i]);
  w.align();
}

inline void write_group_header(BitWriter& w, int closed = 1, int broken = 0, int hours = 0,
                               int minutes = 0, int seconds = 0, int pictures = 0,
                               int drop = 0) {
  w.start_code(0xB8).bit(drop).bits(hours, 5).bits(minutes, 6).bit(1).bits(seconds, 6);
  w.bits(pictures, 6).bit(closed).bit(broken).align();
}

// ISO/IEC 13818-2 extensions (6.2.2.3, 6.2.2.4, 6.2.3.1, 6.2.3.2).
struct SequenceExtensionFields {
  unsigned profile_and_level = 0x48, progressive = 1, chroma = 1;
  unsigned horizontal_extension = 0, vertical_extension = 0, bit_rate_extension = 0;
  unsigned vbv_extension = 0, low_delay = 0, rate_n = 0, rate_d = 0;
};
inline void write_sequence_extension(BitWriter& w, const SequenceExtensionFields& f = {}) {
  w.start_code(0xB5).bits(1, 4).bits(f.profile_and_level, 8).bit(f.progressive).bits(f.chroma, 2);
  w.bits(f.horizontal_extension, 2).bits(f.vertical_extension, 2).bits(f.bit_rate_extension, 12);
  w.bit(1).bits(f.vbv_extension, 8).bit(f.low_delay).bits(f.rate_n, 2).bits(f.rate_d, 5).align();
}
// With colour description when matrix is not 0 (primaries and transfer 1).
inline void write_sequence_display_extension(BitWriter& w, unsigned width, unsigned height,
                                             unsigned matrix = 0) {
  w.start_code(0xB5).bits(2, 4).bits(5, 3).bit(matrix != 0);
  if (matrix != 0) w.byte(1).byte(1).byte(static_cast<std::uint8_t>(matrix));
  w.bits(width, 14).bit(1).bits(height, 14).align();
}
struct PictureCodingFields {
  unsigned f_code[2][2] = {{15, 15}, {15, 15}};
  unsigned dc_precision = 0, structure = 3, top_field_first = 0, frame_pred_frame_dct = 1;
  unsigned concealment = 0, q_scale_type = 0, intra_vlc = 0, alternate_scan = 0;
  unsigned repeat_first_field = 0, chroma_420_type = 1, progressive_frame = 1;
};
inline void write_picture_coding_extension(BitWriter& w, const PictureCodingFields& f = {}) {
  w.start_code(0xB5).bits(8, 4);
  for (const auto& direction : f.f_code)
    for (unsigned code : direction) w.bits(code, 4);
  w.bits(f.dc_precision, 2).bits(f.structure, 2).bit(f.top_field_first);
  w.bit(f.frame_pred_frame_dct).bit(f.concealment).bit(f.q_scale_type).bit(f.intra_vlc);
  w.bit(f.alternate_scan).bit(f.repeat_first_field).bit(f.chroma_420_type);
  w.bit(f.progressive_frame).bit(0).align();  // no composite display information
}
// Matrices in zigzag order (nullptr: not loaded).
inline void write_quant_matrix_extension(BitWriter& w, const std::uint8_t* intra,
                                         const std::uint8_t* non_intra) {
  w.start_code(0xB5).bits(3, 4).bit(intra != nullptr);
  if (intra)
    for (int i = 0; i < 64; ++i) w.byte(intra[i]);
  w.bit(non_intra != nullptr);
  if (non_intra)
    for (int i = 0; i < 64; ++i) w.byte(non_intra[i]);
  w.bit(0).bit(0).align();  // no chrominance matrices
}

struct PictureFields {
  unsigned temporal_ref = 0, type = 1, vbv_delay = 0xFFFF;
  unsigned full_pel_forward = 0, forward_f_code = 1;
  unsigned full_pel_backward = 0, backward_f_code = 1;
};

inline void write_picture_header(BitWriter& w, const PictureFields& f) {
  w.start_code(0x00).bits(f.temporal_ref, 10).bits(f.type, 3).bits(f.vbv_delay, 16);
  if (f.type == 2 || f.type == 3) w.bit(f.full_pel_forward).bits(f.forward_f_code, 3);
  if (f.type == 3) w.bit(f.full_pel_backward).bits(f.backward_f_code, 3);
  w.bit(0).align();  // no extra information
}
inline void write_picture_header(BitWriter& w, unsigned type, unsigned temporal_ref = 0) {
  PictureFields f;
  f.type = type;
  f.temporal_ref = temporal_ref;
  write_picture_header(w, f);
}
// A slice start code and a few bytes standing for its macroblocks (none of
// them contains a start code prefix).
inline void write_dummy_slice(BitWriter& w, int vertical_position = 1, int bytes = 5) {
  w.start_code(static_cast<std::uint8_t>(vertical_position));
  for (int i = 0; i < bytes; ++i) w.byte(static_cast<std::uint8_t>(0x80 | i));
}
