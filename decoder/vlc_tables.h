// The variable-length code tables of ISO/IEC 11172-2 Annex B, as data, and
// the direct lookup tables built from them at compile time.
//
// Each source table lists the codes as the standard prints them, bit pattern
// first (blanks only group the bits). A lookup table is indexed by the next k
// bits of the stream (peeked, not consumed); every index whose bits begin with
// a valid code holds that code's value and length, every other index holds
// the table's invalid entry (length 0). A parser does one peek, one table
// read and one skip of `length` bits per code.
//
// Used by the macroblock layer (decoder/macroblock.cpp) and the block decoder
// (decoder/block.cpp); tests/decoder checks every code of every table.
#pragma once

#include <array>
#include <cstdint>

// ---- source rows -------------------------------------------------------------

struct CodeRow {
  const char* bits;  // the code as printed; ' ' groups, 's' marks a sign bit
  int value;
};

// A code's bits and length from its printed pattern (sign bit not included).
struct CodeBits {
  std::uint32_t code;
  int length;
};
constexpr CodeBits parse_code(const char* pattern) {
  CodeBits c{0, 0};
  for (const char* p = pattern; *p; ++p) {
    if (*p == '0' || *p == '1') {
      c.code = (c.code << 1) | static_cast<std::uint32_t>(*p - '0');
      ++c.length;
    }
  }
  return c;
}
constexpr bool has_sign_bit(const char* pattern) {
  for (const char* p = pattern; *p; ++p)
    if (*p == 's') return true;
  return false;
}

// Macroblock address increment values beyond 1..33.
constexpr int MB_STUFFING = 34;
constexpr int MB_ESCAPE = 35;
constexpr int MB_ESCAPE_INCREMENT = 33;

// Table B.1, macroblock_address_increment.
inline constexpr CodeRow address_increment_rows[] = {
    {"1", 1},              {"011", 2},            {"010", 3},
    {"0011", 4},           {"0010", 5},           {"0001 1", 6},
    {"0001 0", 7},         {"0000 111", 8},       {"0000 110", 9},
    {"0000 1011", 10},     {"0000 1010", 11},     {"0000 1001", 12},
    {"0000 1000", 13},     {"0000 0111", 14},     {"0000 0110", 15},
    {"0000 0101 11", 16},  {"0000 0101 10", 17},  {"0000 0101 01", 18},
    {"0000 0101 00", 19},  {"0000 0100 11", 20},  {"0000 0100 10", 21},
    {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
    {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27},
    {"0000 0011 101", 28}, {"0000 0011 100", 29}, {"0000 0011 011", 30},
    {"0000 0011 010", 31}, {"0000 0011 001", 32}, {"0000 0011 000", 33},
    {"0000 0001 111", MB_STUFFING},  // macroblock_stuffing
    {"0000 0001 000", MB_ESCAPE},    // macroblock_escape
};

// Macroblock type flags (Table B.2).
constexpr int MB_QUANT = 1;
constexpr int MB_FORWARD = 2;   // macroblock_motion_forward
constexpr int MB_BACKWARD = 4;  // macroblock_motion_backward
constexpr int MB_PATTERN = 8;
constexpr int MB_INTRA = 16;

// Table B.2a, macroblock_type in I pictures.
inline constexpr CodeRow i_type_rows[] = {
    {"1", MB_INTRA},
    {"01", MB_INTRA | MB_QUANT},
};
// Table B.2b, macroblock_type in P pictures.
inline constexpr CodeRow p_type_rows[] = {
    {"1", MB_FORWARD | MB_PATTERN},               // pred-mc
    {"01", MB_PATTERN},                           // pred-c
    {"001", MB_FORWARD},                          // pred-m
    {"0001 1", MB_INTRA},                         // intra-d
    {"0001 0", MB_QUANT | MB_FORWARD | MB_PATTERN},  // pred-mcq
    {"0000 1", MB_QUANT | MB_PATTERN},            // pred-cq
    {"0000 01", MB_QUANT | MB_INTRA},             // intra-q
};
// Table B.2c, macroblock_type in B pictures.
inline constexpr CodeRow b_type_rows[] = {
    {"10", MB_FORWARD | MB_BACKWARD},                           // pred-i
    {"11", MB_FORWARD | MB_BACKWARD | MB_PATTERN},              // pred-ic
    {"010", MB_BACKWARD},                                       // pred-b
    {"011", MB_BACKWARD | MB_PATTERN},                          // pred-bc
    {"0010", MB_FORWARD},                                       // pred-f
    {"0011", MB_FORWARD | MB_PATTERN},                          // pred-fc
    {"0001 1", MB_INTRA},                                       // intra-d
    {"0001 0", MB_QUANT | MB_FORWARD | MB_BACKWARD | MB_PATTERN},  // pred-icq
    {"0000 11", MB_QUANT | MB_FORWARD | MB_PATTERN},            // pred-fcq
    {"0000 10", MB_QUANT | MB_BACKWARD | MB_PATTERN},           // pred-bcq
    {"0000 01", MB_QUANT | MB_INTRA},                           // intra-q
};
// Table B.2d, macroblock_type in D pictures.
inline constexpr CodeRow d_type_rows[] = {
    {"1", MB_INTRA},
};

// Table B.3, coded_block_pattern.
inline constexpr CodeRow coded_block_pattern_rows[] = {
    {"111", 60},        {"1101", 4},        {"1100", 8},        {"1011", 16},
    {"1010", 32},       {"1001 1", 12},     {"1001 0", 48},     {"1000 1", 20},
    {"1000 0", 40},     {"0111 1", 28},     {"0111 0", 44},     {"0110 1", 52},
    {"0110 0", 56},     {"0101 1", 1},      {"0101 0", 61},     {"0100 1", 2},
    {"0100 0", 62},     {"0011 11", 24},    {"0011 10", 36},    {"0011 01", 3},
    {"0011 00", 63},    {"0010 111", 5},    {"0010 110", 9},    {"0010 101", 17},
    {"0010 100", 33},   {"0010 011", 6},    {"0010 010", 10},   {"0010 001", 18},
    {"0010 000", 34},   {"0001 1111", 7},   {"0001 1110", 11},  {"0001 1101", 19},
    {"0001 1100", 35},  {"0001 1011", 13},  {"0001 1010", 49},  {"0001 1001", 21},
    {"0001 1000", 41},  {"0001 0111", 14},  {"0001 0110", 50},  {"0001 0101", 22},
    {"0001 0100", 42},  {"0001 0011", 15},  {"0001 0010", 51},  {"0001 0001", 23},
    {"0001 0000", 43},  {"0000 1111", 25},  {"0000 1110", 37},  {"0000 1101", 26},
    {"0000 1100", 38},  {"0000 1011", 29},  {"0000 1010", 45},  {"0000 1001", 53},
    {"0000 1000", 57},  {"0000 0111", 30},  {"0000 0110", 46},  {"0000 0101", 54},
    {"0000 0100", 58},  {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39},
};

// Table B.4, motion_horizontal/vertical_forward/backward_code: magnitude;
// the trailing sign bit s is 0 for +v, 1 for -v.
inline constexpr CodeRow motion_code_rows[] = {
    {"1", 0},                {"01s", 1},              {"001s", 2},
    {"0001s", 3},            {"0000 11s", 4},         {"0000 101s", 5},
    {"0000 100s", 6},        {"0000 011s", 7},        {"0000 0101 1s", 8},
    {"0000 0101 0s", 9},     {"0000 0100 1s", 10},    {"0000 0100 01s", 11},
    {"0000 0100 00s", 12},   {"0000 0011 11s", 13},   {"0000 0011 10s", 14},
    {"0000 0011 01s", 15},   {"0000 0011 00s", 16},
};

// Table B.5a, dct_dc_size_luminance, and Table B.5b, dct_dc_size_chrominance.
inline constexpr CodeRow dc_size_luma_rows[] = {
    {"100", 0},     {"00", 1},       {"01", 2},        {"101", 3},
    {"110", 4},     {"1110", 5},     {"1111 0", 6},    {"1111 10", 7},
    {"1111 110", 8},
};
inline constexpr CodeRow dc_size_chroma_rows[] = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},
    {"1110", 4},    {"1111 0", 5},   {"1111 10", 6},   {"1111 110", 7},
    {"1111 1110", 8},
};

// Tables B.5c/B.5d, dct_coeff_first and dct_coeff_next: (run, level) with a
// trailing sign bit (0 positive). The two tables differ only in their first
// rows: dct_coeff_first codes run 0 level 1 as "1s"; dct_coeff_next codes
// end_of_block as "10" and run 0 level 1 as "11s".
struct CoeffRow {
  const char* bits;
  int run;
  int level;
};
inline constexpr CoeffRow coeff_first_only_row = {"1s", 0, 1};
inline constexpr CoeffRow coeff_next_only_row = {"11s", 0, 1};
constexpr const char* END_OF_BLOCK_CODE = "10";
constexpr const char* ESCAPE_CODE = "0000 01";
inline constexpr CoeffRow coeff_rows[] = {
    {"011s", 1, 1},             {"0100s", 0, 2},            {"0101s", 2, 1},
    {"0010 1s", 0, 3},          {"0011 1s", 3, 1},          {"0011 0s", 4, 1},
    {"0001 10s", 1, 2},         {"0001 11s", 5, 1},         {"0001 01s", 6, 1},
    {"0001 00s", 7, 1},         {"0000 110s", 0, 4},        {"0000 100s", 2, 2},
    {"0000 111s", 8, 1},        {"0000 101s", 9, 1},        {"0010 0110 s", 0, 5},
    {"0010 0001 s", 0, 6},      {"0010 0101 s", 1, 3},      {"0010 0100 s", 3, 2},
    {"0010 0111 s", 10, 1},     {"0010 0011 s", 11, 1},     {"0010 0010 s", 12, 1},
    {"0010 0000 s", 13, 1},     {"0000 0010 10s", 0, 7},    {"0000 0011 00s", 1, 4},
    {"0000 0010 11s", 2, 3},    {"0000 0011 11s", 4, 2},    {"0000 0010 01s", 5, 2},
    {"0000 0011 10s", 14, 1},   {"0000 0011 01s", 15, 1},   {"0000 0010 00s", 16, 1},
    {"0000 0001 1101 s", 0, 8}, {"0000 0001 1000 s", 0, 9}, {"0000 0001 0011 s", 0, 10},
    {"0000 0001 0000 s", 0, 11}, {"0000 0001 1011 s", 1, 5}, {"0000 0001 0100 s", 2, 4},
    {"0000 0001 1100 s", 3, 3}, {"0000 0001 0010 s", 4, 3}, {"0000 0001 1110 s", 6, 2},
    {"0000 0001 0101 s", 7, 2}, {"0000 0001 0001 s", 8, 2}, {"0000 0001 1111 s", 17, 1},
    {"0000 0001 1010 s", 18, 1}, {"0000 0001 1001 s", 19, 1}, {"0000 0001 0111 s", 20, 1},
    {"0000 0001 0110 s", 21, 1},
    {"0000 0000 1101 0s", 0, 12}, {"0000 0000 1100 1s", 0, 13}, {"0000 0000 1100 0s", 0, 14},
    {"0000 0000 1011 1s", 0, 15}, {"0000 0000 1011 0s", 1, 6},  {"0000 0000 1010 1s", 1, 7},
    {"0000 0000 1010 0s", 2, 5},  {"0000 0000 1001 1s", 3, 4},  {"0000 0000 1001 0s", 5, 3},
    {"0000 0000 1000 1s", 9, 2},  {"0000 0000 1000 0s", 10, 2}, {"0000 0000 1111 1s", 22, 1},
    {"0000 0000 1111 0s", 23, 1}, {"0000 0000 1110 1s", 24, 1}, {"0000 0000 1110 0s", 25, 1},
    {"0000 0000 1101 1s", 26, 1},
    {"0000 0000 0111 11s", 0, 16}, {"0000 0000 0111 10s", 0, 17}, {"0000 0000 0111 01s", 0, 18},
    {"0000 0000 0111 00s", 0, 19}, {"0000 0000 0110 11s", 0, 20}, {"0000 0000 0110 10s", 0, 21},
    {"0000 0000 0110 01s", 0, 22}, {"0000 0000 0110 00s", 0, 23}, {"0000 0000 0101 11s", 0, 24},
    {"0000 0000 0101 10s", 0, 25}, {"0000 0000 0101 01s", 0, 26}, {"0000 0000 0101 00s", 0, 27},
    {"0000 0000 0100 11s", 0, 28}, {"0000 0000 0100 10s", 0, 29}, {"0000 0000 0100 01s", 0, 30},
    {"0000 0000 0100 00s", 0, 31},
    {"0000 0000 0011 000s", 0, 32}, {"0000 0000 0010 111s", 0, 33}, {"0000 0000 0010 110s", 0, 34},
    {"0000 0000 0010 101s", 0, 35}, {"0000 0000 0010 100s", 0, 36}, {"0000 0000 0010 011s", 0, 37},
    {"0000 0000 0010 010s", 0, 38}, {"0000 0000 0010 001s", 0, 39}, {"0000 0000 0010 000s", 0, 40},
    {"0000 0000 0011 111s", 1, 8},  {"0000 0000 0011 110s", 1, 9},  {"0000 0000 0011 101s", 1, 10},
    {"0000 0000 0011 100s", 1, 11}, {"0000 0000 0011 011s", 1, 12}, {"0000 0000 0011 010s", 1, 13},
    {"0000 0000 0011 001s", 1, 14},
    {"0000 0000 0001 0011 s", 1, 15}, {"0000 0000 0001 0010 s", 1, 16},
    {"0000 0000 0001 0001 s", 1, 17}, {"0000 0000 0001 0000 s", 1, 18},
    {"0000 0000 0001 0100 s", 6, 3},  {"0000 0000 0001 1010 s", 11, 2},
    {"0000 0000 0001 1001 s", 12, 2}, {"0000 0000 0001 1000 s", 13, 2},
    {"0000 0000 0001 0111 s", 14, 2}, {"0000 0000 0001 0110 s", 15, 2},
    {"0000 0000 0001 0101 s", 16, 2}, {"0000 0000 0001 1111 s", 27, 1},
    {"0000 0000 0001 1110 s", 28, 1}, {"0000 0000 0001 1101 s", 29, 1},
    {"0000 0000 0001 1100 s", 30, 1}, {"0000 0000 0001 1011 s", 31, 1},
};

// ---- lookup tables -----------------------------------------------------------

// Two bytes an entry, so that the 2048-entry tables take 4 KiB of the data
// cache: every value of these tables lies within -16..63.
struct VlcEntry {
  std::int8_t value;    // decoded value; -1 = invalid
  std::uint8_t length;  // code length in bits (sign included); 0 = invalid
};
static_assert(sizeof(VlcEntry) == 2);

// Fills `table` (2^k entries) from the rows: a code of length n <= k occupies
// the 2^(k-n) indexes that begin with it. Rows with a sign bit give +v (sign
// 0) and -v (sign 1).
template <int K, std::size_t N>
constexpr std::array<VlcEntry, (1u << K)> build_vlc_table(const CodeRow (&rows)[N]) {
  std::array<VlcEntry, (1u << K)> table{};
  for (auto& e : table) e = VlcEntry{-1, 0};
  for (const CodeRow& row : rows) {
    CodeBits c = parse_code(row.bits);
    int signs = has_sign_bit(row.bits) ? 2 : 1;
    for (int s = 0; s < signs; ++s) {
      std::uint32_t code = signs == 2 ? (c.code << 1) | static_cast<std::uint32_t>(s) : c.code;
      int n = c.length + (signs == 2 ? 1 : 0);
      int v = s ? -row.value : row.value;
      std::uint32_t first = code << (K - n);
      for (std::uint32_t i = 0; i < (1u << (K - n)); ++i)
        table[first + i] = VlcEntry{static_cast<std::int8_t>(v), static_cast<std::uint8_t>(n)};
    }
  }
  return table;
}

constexpr int ADDRESS_INCREMENT_BITS = 11;
constexpr int MB_TYPE_BITS = 6;
constexpr int MOTION_CODE_BITS = 11;
constexpr int CODED_BLOCK_PATTERN_BITS = 9;
constexpr int DC_SIZE_LUMA_BITS = 7;
constexpr int DC_SIZE_CHROMA_BITS = 8;

inline constexpr auto address_increment_table =
    build_vlc_table<ADDRESS_INCREMENT_BITS>(address_increment_rows);
inline constexpr auto i_type_table = build_vlc_table<MB_TYPE_BITS>(i_type_rows);
inline constexpr auto p_type_table = build_vlc_table<MB_TYPE_BITS>(p_type_rows);
inline constexpr auto b_type_table = build_vlc_table<MB_TYPE_BITS>(b_type_rows);
inline constexpr auto d_type_table = build_vlc_table<MB_TYPE_BITS>(d_type_rows);
inline constexpr auto motion_code_table = build_vlc_table<MOTION_CODE_BITS>(motion_code_rows);
inline constexpr auto coded_block_pattern_table =
    build_vlc_table<CODED_BLOCK_PATTERN_BITS>(coded_block_pattern_rows);
inline constexpr auto dc_size_luma_table = build_vlc_table<DC_SIZE_LUMA_BITS>(dc_size_luma_rows);
inline constexpr auto dc_size_chroma_table =
    build_vlc_table<DC_SIZE_CHROMA_BITS>(dc_size_chroma_rows);

// ---- DCT coefficient lookup ---------------------------------------------------
//
// Entries of 16 bits: run in bits 15..10, level in bits 9..4, code length
// minus 1 (sign bit not included) in bits 3..0. Chosen by the first byte b of
// a 32-bit peek:
//   b >= 4      coeff_first_table / coeff_next_table [b]
//   b == 0      coeff_table_b0 [second byte]            (codes of 12..16 bits)
//   b == 1..3   coeff_table_b123 [top 12 bits - 16]     (codes of 10..12 bits;
//               for b 2 and 3 only the first two bits after b matter)
constexpr int COEFF_RUN_ESCAPE = 61;
constexpr int COEFF_RUN_END_OF_BLOCK = 62;
constexpr int COEFF_RUN_INVALID = 63;
constexpr int ESCAPE_CODE_BITS = 6;

constexpr std::uint16_t coeff_entry(int run, int level, int code_length) {
  return static_cast<std::uint16_t>((run << 10) | (level << 4) | (code_length - 1));
}
constexpr int coeff_entry_run(std::uint16_t e) { return e >> 10; }
constexpr int coeff_entry_level(std::uint16_t e) { return (e >> 4) & 63; }
// Bits the code occupies including its sign bit.
constexpr int coeff_entry_length(std::uint16_t e) { return (e & 15) + 2; }
inline constexpr std::uint16_t COEFF_INVALID_ENTRY =
    coeff_entry(COEFF_RUN_INVALID, COEFF_RUN_INVALID, 1);

// Which table a code of a 32-bit peek lives in, and its index there.
enum CoeffTableKind { CT_BYTE, CT_B0, CT_B123 };
struct CoeffSlot {
  CoeffTableKind kind;
  std::uint32_t first;  // first index
  std::uint32_t count;  // indexes it fills
};
// For a code (sign bit not included) of n bits, n <= 16.
constexpr CoeffSlot coeff_slot(std::uint32_t code, int n) {
  std::uint32_t top16 = code << (16 - n);  // code left-aligned in 16 bits
  std::uint32_t b = top16 >> 8;
  if (b >= 4) {
    if (n <= 8) return {CT_BYTE, top16 >> 8, 1u << (8 - n)};
    return {CT_BYTE, b, 1};  // not reached by the standard's tables
  }
  if (b == 0) return {CT_B0, top16 & 255, n >= 8 ? 1u << (16 - n) : 256};
  std::uint32_t idx = (top16 >> 4) - 16;  // top 12 bits, 16..63 -> 0..47
  return {CT_B123, idx, n >= 12 ? 1u : 1u << (12 - n)};
}

struct CoeffTables {
  std::array<std::uint16_t, 256> first;  // b >= 4, first coefficient of a non-intra block
  std::array<std::uint16_t, 256> next;   // b >= 4, all others
  std::array<std::uint16_t, 256> b0;
  std::array<std::uint16_t, 48> b123;
};

constexpr CoeffTables build_coeff_tables() {
  CoeffTables t{};
  for (auto& e : t.first) e = COEFF_INVALID_ENTRY;
  for (auto& e : t.next) e = COEFF_INVALID_ENTRY;
  for (auto& e : t.b0) e = COEFF_INVALID_ENTRY;
  for (auto& e : t.b123) e = COEFF_INVALID_ENTRY;
  auto put = [&t](std::uint32_t code, int n, std::uint16_t entry, int which) {
    CoeffSlot s = coeff_slot(code, n);
    for (std::uint32_t i = 0; i < s.count; ++i) {
      if (s.kind == CT_BYTE) {
        if (which != 2) t.first[s.first + i] = entry;
        if (which != 1) t.next[s.first + i] = entry;
      } else if (s.kind == CT_B0) {
        t.b0[s.first + i] = entry;
      } else {
        t.b123[s.first + i] = entry;
      }
    }
  };
  // which: 0 both byte tables, 1 first only, 2 next only.
  for (const CoeffRow& r : coeff_rows) {
    CodeBits c = parse_code(r.bits);
    put(c.code, c.length, coeff_entry(r.run, r.level, c.length), 0);
  }
  CodeBits esc = parse_code(ESCAPE_CODE);
  put(esc.code, esc.length, coeff_entry(COEFF_RUN_ESCAPE, 0, esc.length), 0);
  CodeBits f = parse_code(coeff_first_only_row.bits);
  put(f.code, f.length, coeff_entry(0, 1, f.length), 1);
  CodeBits nx = parse_code(coeff_next_only_row.bits);
  put(nx.code, nx.length, coeff_entry(0, 1, nx.length), 2);
  CodeBits eob = parse_code(END_OF_BLOCK_CODE);
  // The end-of-block code has no sign bit: its length field is 0, so that
  // coeff_entry_length gives its 2 bits.
  put(eob.code, eob.length, coeff_entry(COEFF_RUN_END_OF_BLOCK, 0, 1), 2);
  return t;
}
inline constexpr CoeffTables coeff_tables = build_coeff_tables();

// The entry for the code at the head of a 32-bit peek (`first` selects the
// dct_coeff_first byte table).
inline std::uint16_t coeff_lookup(std::uint32_t bits32, bool first) {
  std::uint32_t b = bits32 >> 24;
  if (b >= 4) return first ? coeff_tables.first[b] : coeff_tables.next[b];
  if (b == 0) return coeff_tables.b0[(bits32 >> 16) & 255];
  return coeff_tables.b123[(bits32 >> 20) - 16];
}

// ---- DCT coefficient lookup with the signed level -------------------------------
//
// The block decoder's form of the same codes (built from coeff_tables at
// compile time): each table is indexed by enough bits to hold the longest
// code it serves plus its sign bit, so one read gives the signed
// coefficient, and a 32-bit entry holds
//   bits 7..0    bits consumed: code and sign (end of block 2, escape 6,
//                invalid 0)
//   bits 15..8   run + 1, or COEFF_SIGNED_END_OF_BLOCK / _ESCAPE / _INVALID
//   bits 31..16  the signed level in the form the dequantisation of 2.4.4
//                multiplies: the level itself in intra blocks, 2 x level +
//                sign(level) in non-intra ones (0 for the markers)
// The markers are above 63, so adding the field to the scan index ends the
// coefficient loop at the one test for a run past 63. Chosen by the first
// byte b of a 32-bit peek:
//   b >= 4      the 9-bit table of the form [top 9 bits]
//   b == 0      coeff_signed_tables.b0 [bits 8..16]     (codes of 12..16 bits)
//   b == 1..3   coeff_signed_tables.b123 [top 13 bits - 32] (codes of 10..12 bits)
// The 9-bit tables hold COEFF_SIGNED_LONG (no bits consumed) where b < 4, so
// that a reader can look there first and turn to the long tables only on
// that marker. The long tables hold the intra form (coeff_non_intra_level
// makes the other).
constexpr int COEFF_SIGNED_END_OF_BLOCK = 128;
constexpr int COEFF_SIGNED_ESCAPE = 129;
constexpr int COEFF_SIGNED_INVALID = 130;
constexpr int COEFF_SIGNED_LONG = 131;  // b < 4 in a 9-bit table: read the long tables

// Which 9-bit table: the first coefficient of a non-intra block
// (dct_coeff_first), or dct_coeff_next in an intra or a non-intra block.
enum CoeffForm { CF_FIRST, CF_NEXT_INTRA, CF_NEXT_NON_INTRA, CF_COUNT };

constexpr std::uint32_t coeff_signed_bits(std::uint32_t e) { return e & 255; }
constexpr int coeff_signed_run1(std::uint32_t e) { return (e >> 8) & 255; }
constexpr int coeff_signed_level(std::uint32_t e) { return static_cast<std::int32_t>(e) >> 16; }
// 2 x level + sign(level), from a level other than 0.
constexpr int coeff_non_intra_level(int level) { return 2 * level + (level < 0 ? -1 : 1); }

struct CoeffSignedTables {
  std::array<std::array<std::uint32_t, 512>, CF_COUNT> short_codes;  // b >= 4, by CoeffForm
  std::array<std::uint32_t, 512> b0;
  std::array<std::uint32_t, 96> b123;
};

// The signed entry for the code at the head of `bits32`, from a 16-bit entry.
constexpr std::uint32_t coeff_signed_entry(std::uint16_t e, std::uint32_t bits32, bool non_intra) {
  const int run = coeff_entry_run(e);
  if (run == COEFF_RUN_END_OF_BLOCK) return 2u | (COEFF_SIGNED_END_OF_BLOCK << 8);
  if (run == COEFF_RUN_ESCAPE) return ESCAPE_CODE_BITS | (COEFF_SIGNED_ESCAPE << 8);
  if (run == COEFF_RUN_INVALID) return COEFF_SIGNED_INVALID << 8;
  const int length = coeff_entry_length(e);  // code and sign
  const bool negative = (bits32 >> (32 - length)) & 1;
  const int level = negative ? -coeff_entry_level(e) : coeff_entry_level(e);
  const int form = non_intra ? coeff_non_intra_level(level) : level;
  return static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(run + 1) << 8) |
         (static_cast<std::uint32_t>(form) << 16);
}

constexpr CoeffSignedTables build_coeff_signed_tables() {
  CoeffSignedTables t{};
  auto lookup = [](std::uint32_t bits32, bool first) -> std::uint16_t {
    std::uint32_t b = bits32 >> 24;
    if (b >= 4) return first ? coeff_tables.first[b] : coeff_tables.next[b];
    if (b == 0) return coeff_tables.b0[(bits32 >> 16) & 255];
    return coeff_tables.b123[(bits32 >> 20) - 16];
  };
  for (std::uint32_t i = 0; i < 512; ++i) {
    std::uint32_t top = i << 23;  // top 9 bits
    if ((top >> 24) >= 4) {
      t.short_codes[CF_FIRST][i] = coeff_signed_entry(lookup(top, true), top, true);
      t.short_codes[CF_NEXT_INTRA][i] = coeff_signed_entry(lookup(top, false), top, false);
      t.short_codes[CF_NEXT_NON_INTRA][i] = coeff_signed_entry(lookup(top, false), top, true);
    } else {
      for (auto& table : t.short_codes) table[i] = COEFF_SIGNED_LONG << 8;
    }
    std::uint32_t zero_first = i << 15;  // a first byte of 0, then 9 bits
    t.b0[i] = coeff_signed_entry(lookup(zero_first, false), zero_first, false);
  }
  for (std::uint32_t i = 0; i < 96; ++i) {
    std::uint32_t top = (i + 32) << 19;  // top 13 bits
    t.b123[i] = coeff_signed_entry(lookup(top, false), top, false);
  }
  return t;
}
inline constexpr CoeffSignedTables coeff_signed_tables = build_coeff_signed_tables();

// The 9-bit table's entry for the code at the head of bits32 (possibly
// COEFF_SIGNED_LONG), and the long tables' entry (intra form) for a head
// whose first byte is below 4.
template <CoeffForm Form>
inline std::uint32_t coeff_signed_short(std::uint32_t bits32) {
  return coeff_signed_tables.short_codes[Form][bits32 >> 23];
}
inline std::uint32_t coeff_signed_long(std::uint32_t bits32) {
  if ((bits32 >> 24) == 0) return coeff_signed_tables.b0[(bits32 >> 15) & 511];
  return coeff_signed_tables.b123[(bits32 >> 19) - 32];
}
// The entry for the code at the head of bits32, the level in the form's
// form.
template <CoeffForm Form>
inline std::uint32_t coeff_signed_lookup(std::uint32_t bits32) {
  const std::uint32_t e = coeff_signed_short<Form>(bits32);
  if (coeff_signed_run1(e) != COEFF_SIGNED_LONG) return e;
  const std::uint32_t l = coeff_signed_long(bits32);
  const int level = coeff_signed_level(l);
  if (Form == CF_NEXT_INTRA || level == 0) return l;
  return (l & 0xFFFFu) | (static_cast<std::uint32_t>(coeff_non_intra_level(level)) << 16);
}

// ---- ISO/IEC 13818-2 tables ------------------------------------------------------
//
// Tables B-12 and B-13, dct_dc_size_luminance and _chrominance: those of
// ISO/IEC 11172-2 with the sizes 9 to 11 of intra_dc_precision 9 to 11 (the
// MPEG-1 rows above end at size 8, whose codes are unchanged).
inline constexpr CodeRow mpeg2_dc_size_luma_rows[] = {
    {"100", 0},       {"00", 1},         {"01", 2},          {"101", 3},
    {"110", 4},       {"1110", 5},       {"1111 0", 6},      {"1111 10", 7},
    {"1111 110", 8},  {"1111 1110", 9},  {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
inline constexpr CodeRow mpeg2_dc_size_chroma_rows[] = {
    {"00", 0},          {"01", 1},           {"10", 2},             {"110", 3},
    {"1110", 4},        {"1111 0", 5},       {"1111 10", 6},        {"1111 110", 7},
    {"1111 1110", 8},   {"1111 1111 0", 9},  {"1111 1111 10", 10},  {"1111 1111 11", 11},
};
constexpr int MPEG2_DC_SIZE_LUMA_BITS = 9;
constexpr int MPEG2_DC_SIZE_CHROMA_BITS = 10;
inline constexpr auto mpeg2_dc_size_luma_table =
    build_vlc_table<MPEG2_DC_SIZE_LUMA_BITS>(mpeg2_dc_size_luma_rows);
inline constexpr auto mpeg2_dc_size_chroma_table =
    build_vlc_table<MPEG2_DC_SIZE_CHROMA_BITS>(mpeg2_dc_size_chroma_rows);

// Table B-11, dmvector (dual prime): 0, +1, -1.
inline constexpr CodeRow dmvector_rows[] = {{"0", 0}, {"10", 1}, {"11", -1}};
constexpr int DMVECTOR_BITS = 2;
inline constexpr auto dmvector_table = build_vlc_table<DMVECTOR_BITS>(dmvector_rows);

// Table B-9's code for coded_block_pattern 0, which ISO/IEC 13818-2 allows
// (ISO/IEC 11172-2 forbids it; Table B.3 above leaves it out).
constexpr const char* CODED_BLOCK_PATTERN_ZERO_CODE = "0000 0000 1";

// Table B-15, the DCT coefficients of intra blocks when intra_vlc_format is
// 1: (run, level) with a trailing sign bit; end_of_block is "0110", the
// escape "0000 01" as in Table B-14 (whose rows are Tables B.5c to B.5f
// above). ISO/IEC 13818-2 escapes carry a 6-bit run and a 12-bit signed
// level (7.2.2.3).
constexpr const char* B15_END_OF_BLOCK_CODE = "0110";
inline constexpr CoeffRow b15_rows[] = {
    {"10s", 0, 1}, {"110s", 0, 2}, {"010s", 1, 1},
    {"0111s", 0, 3}, {"1110 1s", 0, 5}, {"1110 0s", 0, 4},
    {"0011 1s", 3, 1}, {"0011 0s", 1, 2}, {"0010 1s", 2, 1},
    {"0001 11s", 5, 1}, {"0001 10s", 4, 1}, {"0001 01s", 0, 6},
    {"0001 00s", 0, 7}, {"1111 100s", 0, 9}, {"1111 011s", 0, 8},
    {"1111 010s", 10, 1}, {"1111 001s", 1, 3}, {"1111 000s", 9, 1},
    {"0000 111s", 2, 2}, {"0000 110s", 6, 1}, {"0000 101s", 8, 1},
    {"0000 100s", 7, 1}, {"1111 1111s", 0, 15}, {"1111 1110s", 0, 14},
    {"1111 1101s", 4, 2}, {"1111 1100s", 2, 3}, {"1111 1011s", 0, 13},
    {"1111 1010s", 0, 12}, {"0010 0111s", 1, 4}, {"0010 0110s", 3, 2},
    {"0010 0101s", 12, 1}, {"0010 0100s", 13, 1}, {"0010 0011s", 0, 10},
    {"0010 0010s", 0, 11}, {"0010 0001s", 11, 1}, {"0010 0000s", 1, 5},
    {"0000 0011 1s", 15, 1}, {"0000 0010 1s", 14, 1}, {"0000 0010 0s", 5, 2},
    {"0000 0011 01s", 16, 1}, {"0000 0011 00s", 2, 4}, {"0000 0001 1111s", 17, 1},
    {"0000 0001 1110s", 6, 2}, {"0000 0001 1100s", 3, 3}, {"0000 0001 1010s", 18, 1},
    {"0000 0001 1001s", 19, 1}, {"0000 0001 0111s", 20, 1}, {"0000 0001 0110s", 21, 1},
    {"0000 0001 0101s", 7, 2}, {"0000 0001 0010s", 4, 3}, {"0000 0001 0001s", 8, 2},
    {"0000 0000 1111 1s", 22, 1}, {"0000 0000 1111 0s", 23, 1}, {"0000 0000 1110 1s", 24, 1},
    {"0000 0000 1110 0s", 25, 1}, {"0000 0000 1101 1s", 26, 1}, {"0000 0000 1011 0s", 1, 6},
    {"0000 0000 1010 1s", 1, 7}, {"0000 0000 1010 0s", 2, 5}, {"0000 0000 1001 1s", 3, 4},
    {"0000 0000 1001 0s", 5, 3}, {"0000 0000 1000 1s", 9, 2}, {"0000 0000 1000 0s", 10, 2},
    {"0000 0000 0111 11s", 0, 16}, {"0000 0000 0111 10s", 0, 17}, {"0000 0000 0111 01s", 0, 18},
    {"0000 0000 0111 00s", 0, 19}, {"0000 0000 0110 11s", 0, 20}, {"0000 0000 0110 10s", 0, 21},
    {"0000 0000 0110 01s", 0, 22}, {"0000 0000 0110 00s", 0, 23}, {"0000 0000 0101 11s", 0, 24},
    {"0000 0000 0101 10s", 0, 25}, {"0000 0000 0101 01s", 0, 26}, {"0000 0000 0101 00s", 0, 27},
    {"0000 0000 0100 11s", 0, 28}, {"0000 0000 0100 10s", 0, 29}, {"0000 0000 0100 01s", 0, 30},
    {"0000 0000 0100 00s", 0, 31}, {"0000 0000 0011 111s", 1, 8}, {"0000 0000 0011 110s", 1, 9},
    {"0000 0000 0011 101s", 1, 10}, {"0000 0000 0011 100s", 1, 11}, {"0000 0000 0011 011s", 1, 12},
    {"0000 0000 0011 010s", 1, 13}, {"0000 0000 0011 001s", 1, 14}, {"0000 0000 0011 000s", 0, 32},
    {"0000 0000 0010 111s", 0, 33}, {"0000 0000 0010 110s", 0, 34}, {"0000 0000 0010 101s", 0, 35},
    {"0000 0000 0010 100s", 0, 36}, {"0000 0000 0010 011s", 0, 37}, {"0000 0000 0010 010s", 0, 38},
    {"0000 0000 0010 001s", 0, 39}, {"0000 0000 0010 000s", 0, 40}, {"0000 0000 0001 1111s", 27, 1},
    {"0000 0000 0001 1110s", 28, 1}, {"0000 0000 0001 1101s", 29, 1}, {"0000 0000 0001 1100s", 30, 1},
    {"0000 0000 0001 1011s", 31, 1}, {"0000 0000 0001 1010s", 11, 2}, {"0000 0000 0001 1001s", 12, 2},
    {"0000 0000 0001 1000s", 13, 2}, {"0000 0000 0001 0111s", 14, 2}, {"0000 0000 0001 0110s", 15, 2},
    {"0000 0000 0001 0101s", 16, 2}, {"0000 0000 0001 0100s", 6, 3}, {"0000 0000 0001 0011s", 1, 15},
    {"0000 0000 0001 0010s", 1, 16}, {"0000 0000 0001 0001s", 1, 17}, {"0000 0000 0001 0000s", 1, 18},
};

// The signed-entry tables (the layout of CoeffSignedTables above, one
// form: the level itself) built from rows with their end-of-block code.
struct CoeffSignedTable {
  std::array<std::uint32_t, 512> short_codes;  // b >= 4: the top 9 bits
  std::array<std::uint32_t, 512> b0;           // b == 0: bits 8..16
  std::array<std::uint32_t, 96> b123;          // b == 1..3: the top 13 bits - 32
};
template <std::size_t N>
constexpr CoeffSignedTable build_coeff_signed_table(const CoeffRow (&rows)[N],
                                                    const char* end_of_block) {
  CoeffSignedTable t{};
  for (std::uint32_t i = 0; i < 512; ++i)
    t.short_codes[i] = (i >> 1) >= 4 ? COEFF_SIGNED_INVALID << 8 : COEFF_SIGNED_LONG << 8;
  for (auto& e : t.b0) e = COEFF_SIGNED_INVALID << 8;
  for (auto& e : t.b123) e = COEFF_SIGNED_INVALID << 8;
  // A code of n bits (sign included) left-aligned in 32 bits, with its entry.
  auto put = [&t](std::uint32_t code, int n, std::uint32_t entry) {
    const std::uint32_t top = code << (32 - n);
    const std::uint32_t b = top >> 24;
    if (b >= 4) {
      for (std::uint32_t i = 0; i < (1u << (9 - n)); ++i) t.short_codes[(top >> 23) + i] = entry;
    } else if (b == 0) {
      for (std::uint32_t i = 0; i < (1u << (17 - n)); ++i) t.b0[((top >> 15) & 511) + i] = entry;
    } else {
      const int spare = n >= 13 ? 0 : 13 - n;
      for (std::uint32_t i = 0; i < (1u << spare); ++i) t.b123[(top >> 19) - 32 + i] = entry;
    }
  };
  for (const CoeffRow& r : rows) {
    const CodeBits c = parse_code(r.bits);
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
      const int level = sign ? -r.level : r.level;
      put((c.code << 1) | sign, c.length + 1,
          static_cast<std::uint32_t>(c.length + 1) | (static_cast<std::uint32_t>(r.run + 1) << 8) |
              (static_cast<std::uint32_t>(level) << 16));
    }
  }
  const CodeBits eob = parse_code(end_of_block);
  put(eob.code, eob.length, static_cast<std::uint32_t>(eob.length) | (COEFF_SIGNED_END_OF_BLOCK << 8));
  const CodeBits esc = parse_code(ESCAPE_CODE);
  put(esc.code, esc.length, ESCAPE_CODE_BITS | (COEFF_SIGNED_ESCAPE << 8));
  return t;
}
inline constexpr CoeffSignedTable b15_signed_table =
    build_coeff_signed_table(b15_rows, B15_END_OF_BLOCK_CODE);

// The entry for the code at the head of bits32 in a signed-entry table.
inline std::uint32_t coeff_table_lookup(const CoeffSignedTable& t, std::uint32_t bits32) {
  const std::uint32_t e = t.short_codes[bits32 >> 23];
  if (coeff_signed_run1(e) != COEFF_SIGNED_LONG) return e;
  if ((bits32 >> 24) == 0) return t.b0[(bits32 >> 15) & 511];
  return t.b123[(bits32 >> 19) - 32];
}
