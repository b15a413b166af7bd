// Test bit writer: builds MPEG-1 video streams bit by bit, most significant
// bit first, for edge cases no encoder produces (stuffing, escapes, gaps
// between slices, damaged data). Header-only; tests include it directly.
//
//   BitWriter w;
//   w.start_code(0xB3);          // sequence header code, byte aligned
//   w.bits(352, 12).bits(240, 12);
//   w.code("0000 0001 1");       // a code written as its bit pattern
//   std::vector<uint8_t> bytes = w.finish();   // zero-padded to a byte
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32), MSB first.
  BitWriter& bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
    return *this;
  }
  BitWriter& bit(unsigned b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) & 7;
    return *this;
  }
  // Appends a bit pattern written as text; characters other than 0 and 1
  // (blanks, dots) are ignored, so table rows can be pasted as they stand.
  BitWriter& code(const std::string& pattern) {
    for (char c : pattern)
      if (c == '0' || c == '1') bit(c == '1');
    return *this;
  }
  // Zero bits up to the next byte boundary.
  BitWriter& align() {
    used_ = 0;
    return *this;
  }
  // Byte-aligns, then writes 00 00 01 `code`.
  BitWriter& start_code(uint8_t code) {
    align();
    bytes_.insert(bytes_.end(), {0x00, 0x00, 0x01, code});
    return *this;
  }
  BitWriter& byte(uint8_t b) { return bits(b, 8); }
  BitWriter& raw(const std::vector<uint8_t>& more) {
    align();
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  std::size_t bit_count() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
  std::vector<uint8_t> finish() {
    align();
    return bytes_;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;  // bits used in the last byte, 0 = byte aligned
};
