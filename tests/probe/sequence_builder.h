// Synthetic stream starts for probe and seqpeek tests: a sequence header
// (ISO/IEC 11172-2 2.4.2.3) with chosen fields, optional extension and
// user-data blocks, a group-of-pictures header (2.4.2.4) and a picture start
// code, built with the test bit writer; the scratch directory for files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/scratch_dir.h"

struct SequenceFields {
  uint32_t width = 352;
  uint32_t height = 240;
  uint32_t aspect = 12;
  uint32_t rate = 3;
  uint32_t bit_rate = 2500;  // 1 Mbit/s in units of 400 bit/s
  uint32_t vbv = 20;
  uint32_t constrained = 0;
  bool intra_matrix = false;
  bool non_intra_matrix = false;
};

inline void write_sequence_header(BitWriter& w, const SequenceFields& f) {
  w.start_code(0xB3);
  w.bits(f.width, 12).bits(f.height, 12).bits(f.aspect, 4).bits(f.rate, 4);
  w.bits(f.bit_rate, 18).bit(1).bits(f.vbv, 10).bit(f.constrained);
  w.bit(f.intra_matrix);
  if (f.intra_matrix)
    for (int i = 0; i < 64; ++i) w.byte(static_cast<uint8_t>(8 + i));
  w.bit(f.non_intra_matrix);
  if (f.non_intra_matrix)
    for (int i = 0; i < 64; ++i) w.byte(16);
}

// 00 00 01 `code` followed by `length` data bytes without a start-code prefix.
inline void write_block(BitWriter& w, uint8_t code, std::size_t length) {
  w.start_code(code);
  for (std::size_t i = 0; i < length; ++i) w.byte(static_cast<uint8_t>('a' + i % 26));
}

inline void write_group_header(BitWriter& w, bool closed_gop, bool broken_link) {
  w.start_code(0xB8);
  w.bit(0).bits(0, 5).bits(0, 6).bit(1).bits(0, 6).bits(0, 6);  // time code
  w.bit(closed_gop).bit(broken_link);
  w.align();
  w.start_code(0x00);  // a picture follows
  w.bits(0, 10).bits(1, 3).bits(0xFFFF, 16);
}

inline std::vector<uint8_t> simple_stream(const SequenceFields& f, bool closed_gop = true,
                                          bool broken_link = false) {
  BitWriter w;
  write_sequence_header(w, f);
  write_group_header(w, closed_gop, broken_link);
  return w.finish();
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}
