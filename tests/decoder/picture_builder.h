// Synthetic pictures for the picture-layer tests: macroblocks written with
// the test bit writer from the code tables of ISO/IEC 11172-2 Annex B as
// printed there (independent of the decoder's own tables).
#pragma once

#include <cstdlib>
#include <string>

#include "tests/decoder/stream_builder.h"
#include "tests/support/bit_writer.h"

// macroblock_address_increment 1..7 (Table B.1).
inline const char* address_increment_code(int n) {
  static const char* codes[] = {"", "1", "011", "010", "0011", "0010", "0001 1", "0001 0"};
  return codes[n];
}

// A dct_dc_size code and differential for d (Tables B.5a, B.5b).
inline void write_dc(BitWriter& w, bool luma, int d) {
  static const char* luma_codes[] = {"100",  "00",    "01",     "101",    "110",
                                     "1110", "11110", "111110", "1111110"};
  static const char* chroma_codes[] = {"00",   "01",    "10",     "110",     "1110",
                                       "11110", "111110", "1111110", "11111110"};
  int size = 0;
  for (int a = std::abs(d); a; a >>= 1) ++size;
  w.code(luma ? luma_codes[size] : chroma_codes[size]);
  if (size) w.bits(static_cast<std::uint32_t>(d > 0 ? d : d + (1 << size) - 1), size);
}

// The six blocks of an intra macroblock whose luminance is flat `y` and
// whose chrominance is 128, given the luminance DC predictor level in force
// (128 after a reset). D pictures have no end-of-block codes.
inline void write_intra_blocks(BitWriter& w, int y, int predictor_level, bool d_picture = false) {
  const char* eob = d_picture ? "" : "10";
  write_dc(w, true, y - predictor_level);
  w.code(eob);
  for (int i = 1; i < 4; ++i) write_dc(w, true, 0), w.code(eob);
  for (int i = 4; i < 6; ++i) write_dc(w, false, 0), w.code(eob);
}

// macroblock_type codes (Table B.2).
constexpr const char* I_INTRA = "1";
constexpr const char* P_INTRA = "0001 1";
constexpr const char* P_PATTERN_ONLY = "01";   // pred-c
constexpr const char* P_MOTION_ONLY = "001";   // pred-m
constexpr const char* B_INTRA = "0001 1";
constexpr const char* B_FORWARD = "0010";      // pred-f
constexpr const char* B_BACKWARD = "010";      // pred-b
constexpr const char* B_INTERPOLATED = "10";   // pred-i
constexpr const char* D_INTRA = "1";

// motion codes -4..4 (Table B.4), sign bit last.
inline const char* motion_code(int v) {
  static const char* codes[] = {"0000 111", "0001 1", "0011", "011", "1",
                                "010",      "0010",   "0001 0", "0000 110"};
  return codes[v + 4];
}

// A slice of `count` intra macroblocks of flat luminance y starting at row
// `vertical_position` - 1, column 0.
inline void write_intra_slice(BitWriter& w, int vertical_position, int count, int y,
                              const char* type_code, int quant = 8) {
  w.start_code(static_cast<std::uint8_t>(vertical_position)).bits(quant, 5).bit(0);
  for (int i = 0; i < count; ++i) {
    w.code("1").code(type_code);
    write_intra_blocks(w, y, i == 0 ? 128 : y);
  }
}

// A whole picture of intra macroblocks (one slice per macroblock row).
inline void write_intra_picture(BitWriter& w, unsigned type, int mb_width, int mb_height, int y,
                                unsigned temporal_ref = 0) {
  write_picture_header(w, type, temporal_ref);
  const char* code = type == 1 ? I_INTRA : type == 4 ? D_INTRA : P_INTRA;
  for (int r = 1; r <= mb_height; ++r) {
    if (type == 4) {
      w.start_code(static_cast<std::uint8_t>(r)).bits(8, 5).bit(0);
      for (int i = 0; i < mb_width; ++i) {
        w.code("1").code(code);
        write_intra_blocks(w, y, i == 0 ? 128 : y, true);
        w.code("1");  // end_of_macroblock
      }
    } else {
      write_intra_slice(w, r, mb_width, y, code);
    }
  }
}
