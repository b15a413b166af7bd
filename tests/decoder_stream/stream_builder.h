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
