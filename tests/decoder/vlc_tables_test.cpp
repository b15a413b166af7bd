// The Annex B code tables and their lookup tables: every code of every table
// decodes to its value and length through the lookup, the codes form the
// prefix codes the standard defines (no overlaps, the documented gaps), and
// the decoded value sets are the standard's.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoder/stream.h"
#include "decoder/vlc_tables.h"

namespace {

struct Code {
  std::string bits;  // 0/1 only, sign bit included
  int value;
};

template <std::size_t N>
std::vector<Code> expand(const CodeRow (&rows)[N]) {
  std::vector<Code> out;
  for (const CodeRow& r : rows) {
    std::string b;
    bool sign = false;
    for (const char* p = r.bits; *p; ++p) {
      if (*p == '0' || *p == '1') b += *p;
      if (*p == 's') sign = true;
    }
    if (sign) {
      out.push_back({b + "0", r.value});
      out.push_back({b + "1", -r.value});
    } else {
      out.push_back({b, r.value});
    }
  }
  return out;
}

std::uint32_t index_of(const std::string& bits, int k, std::uint32_t tail) {
  std::uint32_t v = 0;
  for (char c : bits) v = (v << 1) | static_cast<std::uint32_t>(c - '0');
  int rest = k - static_cast<int>(bits.size());
  return (v << rest) | (tail & ((1u << rest) - 1));
}

// Every code decodes through the table, whatever bits follow it; every index
// no code covers is invalid; the codes are prefix-free.
template <std::size_t M>
void check_table(const std::vector<Code>& codes, const std::array<VlcEntry, M>& table, int k) {
  std::vector<bool> covered(M, false);
  for (const Code& c : codes) {
    ASSERT_LE(static_cast<int>(c.bits.size()), k) << c.bits;
    for (std::uint32_t tail : {0u, 0xFFFFFFFFu, 0x55555555u, 0xAAAAAAAAu}) {
      std::uint32_t i = index_of(c.bits, k, tail);
      EXPECT_EQ(table[i].value, c.value) << c.bits;
      EXPECT_EQ(table[i].length, c.bits.size()) << c.bits;
    }
    std::uint32_t first = index_of(c.bits, k, 0);
    for (std::uint32_t i = first; i < first + (1u << (k - c.bits.size())); ++i) {
      EXPECT_FALSE(covered[i]) << "codes overlap at " << c.bits;
      covered[i] = true;
    }
  }
  for (std::size_t i = 0; i < M; ++i)
    if (!covered[i]) {
      EXPECT_EQ(table[i].length, 0) << "index " << i;
    }
}

int invalid_count(const auto& table) {
  int n = 0;
  for (const VlcEntry& e : table) n += e.length == 0;
  return n;
}

TEST(VlcTables, AddressIncrementB1) {
  check_table(expand(address_increment_rows), address_increment_table, ADDRESS_INCREMENT_BITS);
  // The layout of the 11-bit index: 8 escape, 15 stuffing, 24..35 are 33
  // down to 22; 0..7, 9..14 and 16..23 hold no code; 1024.. is increment 1.
  EXPECT_EQ(address_increment_table[8].value, MB_ESCAPE);
  EXPECT_EQ(address_increment_table[15].value, MB_STUFFING);
  for (int i = 24; i <= 35; ++i) EXPECT_EQ(address_increment_table[i].value, 33 - (i - 24));
  EXPECT_EQ(invalid_count(address_increment_table), 22);
  EXPECT_EQ(address_increment_table[1024].value, 1);
  EXPECT_EQ(address_increment_table[1024].length, 1);
  std::set<int> values;
  for (const CodeRow& r : address_increment_rows) values.insert(r.value);
  EXPECT_EQ(values.size(), 35u);
  EXPECT_EQ(*values.begin(), 1);
  EXPECT_EQ(*values.rbegin(), MB_ESCAPE);
}

TEST(VlcTables, MacroblockTypesB2) {
  check_table(expand(i_type_rows), i_type_table, MB_TYPE_BITS);
  check_table(expand(p_type_rows), p_type_table, MB_TYPE_BITS);
  check_table(expand(b_type_rows), b_type_table, MB_TYPE_BITS);
  check_table(expand(d_type_rows), d_type_table, MB_TYPE_BITS);
  // 000000 is no code in P and B pictures; "00" none in I pictures.
  EXPECT_EQ(invalid_count(p_type_table), 1);
  EXPECT_EQ(invalid_count(b_type_table), 1);
  EXPECT_EQ(invalid_count(i_type_table), 16);
  EXPECT_EQ(invalid_count(d_type_table), 32);
  // Spot checks against the standard's rows.
  EXPECT_EQ(p_type_table[0b100000].value, MB_FORWARD | MB_PATTERN);
  EXPECT_EQ(p_type_table[0b001000].value, MB_FORWARD);
  EXPECT_EQ(b_type_table[0b100000].value, MB_FORWARD | MB_BACKWARD);
  EXPECT_EQ(b_type_table[0b000011].value, MB_QUANT | MB_FORWARD | MB_PATTERN);
  EXPECT_EQ(b_type_table[0b000010].value, MB_QUANT | MB_BACKWARD | MB_PATTERN);
}

TEST(VlcTables, CodedBlockPatternB3) {
  check_table(expand(coded_block_pattern_rows), coded_block_pattern_table,
              CODED_BLOCK_PATTERN_BITS);
  std::set<int> values;
  for (const CodeRow& r : coded_block_pattern_rows) values.insert(r.value);
  EXPECT_EQ(values.size(), 63u);  // 1..63, each once
  EXPECT_EQ(*values.begin(), 1);
  EXPECT_EQ(*values.rbegin(), 63);
  EXPECT_EQ(invalid_count(coded_block_pattern_table), 2);  // 0000 0000 x
}

TEST(VlcTables, MotionCodesB4) {
  check_table(expand(motion_code_rows), motion_code_table, MOTION_CODE_BITS);
  EXPECT_EQ(invalid_count(motion_code_table), 24);  // indexes 0..23
  // +v and -v alternate from index 24 (16, -16, 15, -15 ...).
  EXPECT_EQ(motion_code_table[24].value, 16);
  EXPECT_EQ(motion_code_table[25].value, -16);
  EXPECT_EQ(motion_code_table[26].value, 15);
  EXPECT_EQ(motion_code_table[1024].value, 0);
  EXPECT_EQ(motion_code_table[0b01000000000].value, 1);
  EXPECT_EQ(motion_code_table[0b01100000000].value, -1);
}

TEST(VlcTables, DcSizesB5ab) {
  check_table(expand(dc_size_luma_rows), dc_size_luma_table, DC_SIZE_LUMA_BITS);
  check_table(expand(dc_size_chroma_rows), dc_size_chroma_table, DC_SIZE_CHROMA_BITS);
  EXPECT_EQ(dc_size_luma_table[127].length, 0);  // seven ones
  EXPECT_EQ(dc_size_chroma_table[255].length, 0);
  EXPECT_EQ(invalid_count(dc_size_luma_table), 1);
  EXPECT_EQ(invalid_count(dc_size_chroma_table), 1);
}

// The coefficient codes of Tables B.5c/B.5d through coeff_lookup.
struct CoeffCode {
  std::string bits;  // without sign
  int run, level;
};
std::vector<CoeffCode> coefficient_codes() {
  std::vector<CoeffCode> v;
  for (const CoeffRow& r : coeff_rows) {
    std::string b;
    for (const char* p = r.bits; *p; ++p)
      if (*p == '0' || *p == '1') b += *p;
    v.push_back({b, r.run, r.level});
  }
  return v;
}
std::uint32_t left_aligned(const std::string& bits, std::uint32_t tail) {
  std::uint32_t v = 0;
  for (char c : bits) v = (v << 1) | static_cast<std::uint32_t>(c - '0');
  int n = static_cast<int>(bits.size());
  return (v << (32 - n)) | (tail >> n);
}

// Checks that no code is a prefix of another; returns the sum of 2^-length
// over the codes (1 for a code that leaves nothing out).
double prefix_code_kraft_sum(const std::vector<std::string>& all) {
  double kraft = 0;
  for (const std::string& a : all) {
    kraft += 1.0 / (1u << a.size());
    for (const std::string& b : all)
      if (&a != &b) {
        EXPECT_NE(b.rfind(a, 0), 0u) << a << " is a prefix of " << b;
      }
  }
  return kraft;
}

TEST(VlcTables, CoefficientCodesB5cd) {
  for (const CoeffCode& c : coefficient_codes())
    for (int sign = 0; sign < 2; ++sign)
      for (std::uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au})
        for (bool first : {true, false}) {
          std::uint32_t bits = left_aligned(c.bits + (sign ? "1" : "0"), tail);
          std::uint16_t e = coeff_lookup(bits, first);
          EXPECT_EQ(coeff_entry_run(e), c.run) << c.bits;
          EXPECT_EQ(coeff_entry_level(e), c.level) << c.bits;
          EXPECT_EQ(coeff_entry_length(e), static_cast<int>(c.bits.size()) + 1) << c.bits;
        }
  // The rows that differ between the first and the next table.
  for (std::uint32_t tail : {0u, 0xFFFFFFFFu}) {
    std::uint16_t f = coeff_lookup(left_aligned("1", tail), true);
    EXPECT_EQ(coeff_entry_run(f), 0);
    EXPECT_EQ(coeff_entry_level(f), 1);
    EXPECT_EQ(coeff_entry_length(f), 2);
    std::uint16_t eob = coeff_lookup(left_aligned("10", tail), false);
    EXPECT_EQ(coeff_entry_run(eob), COEFF_RUN_END_OF_BLOCK);
    EXPECT_EQ(coeff_entry_length(eob), 2);
    std::uint16_t n = coeff_lookup(left_aligned("11", tail), false);
    EXPECT_EQ(coeff_entry_run(n), 0);
    EXPECT_EQ(coeff_entry_level(n), 1);
    EXPECT_EQ(coeff_entry_length(n), 3);
    for (bool first : {true, false}) {
      std::uint16_t esc = coeff_lookup(left_aligned("000001", tail), first);
      EXPECT_EQ(coeff_entry_run(esc), COEFF_RUN_ESCAPE);
      // Twelve leading zeros begin no code.
      std::uint16_t bad = coeff_lookup(left_aligned("000000000000", tail >> 12), first);
      EXPECT_EQ(coeff_entry_run(bad), COEFF_RUN_INVALID);
    }
  }
}

TEST(VlcTables, CoefficientCodesAreTheStandardsSet) {
  // 111 (run, level) pairs with a code of their own: run 0 levels 1..40,
  // run 1 1..18, run 2 1..5, run 3 1..4, runs 4..6 1..3, runs 7..16 1..2,
  // runs 17..31 level 1; prefix-free, and with the end of block, run 0 level
  // 1 and the escape a code that leaves out only 12 leading zeros.
  std::map<int, int> max_level = {{0, 40}, {1, 18}, {2, 5}, {3, 4}, {4, 3}, {5, 3}, {6, 3}};
  for (int r = 7; r <= 16; ++r) max_level[r] = 2;
  for (int r = 17; r <= 31; ++r) max_level[r] = 1;
  std::set<std::pair<int, int>> expected, got;
  for (auto [run, top] : max_level)
    for (int l = 1; l <= top; ++l) expected.insert({run, l});
  std::vector<std::string> all = {"10", "110", "111", "000001"};  // next: EOB, 11s, escape
  expected.erase({0, 1});
  for (const CoeffCode& c : coefficient_codes()) {
    EXPECT_TRUE(got.insert({c.run, c.level}).second) << "twice: " << c.bits;
    all.push_back(c.bits + "0");
    all.push_back(c.bits + "1");
  }
  EXPECT_EQ(got, expected);
  EXPECT_DOUBLE_EQ(prefix_code_kraft_sum(all), 1.0 - 1.0 / 4096);
}

// ---- ISO/IEC 13818-2 ---------------------------------------------------------------

// Tables B-12/B-13: the MPEG-1 sizes 0..8 keep their codes, 9..11 follow;
// only all ones (nine luminance, ten chrominance bits) is no code.
TEST(VlcTables, Mpeg2DcSizesB12B13) {
  check_table(expand(mpeg2_dc_size_luma_rows), mpeg2_dc_size_luma_table, MPEG2_DC_SIZE_LUMA_BITS);
  check_table(expand(mpeg2_dc_size_chroma_rows), mpeg2_dc_size_chroma_table,
              MPEG2_DC_SIZE_CHROMA_BITS);
  for (const CodeRow& r : dc_size_luma_rows)
    EXPECT_EQ(expand(mpeg2_dc_size_luma_rows)[r.value].bits, expand(dc_size_luma_rows)[r.value].bits);
  for (const CodeRow& r : dc_size_chroma_rows)
    EXPECT_EQ(expand(mpeg2_dc_size_chroma_rows)[r.value].bits,
              expand(dc_size_chroma_rows)[r.value].bits);
  EXPECT_EQ(invalid_count(mpeg2_dc_size_luma_table), 0);  // "1111 1111 1" is size 11
  EXPECT_EQ(mpeg2_dc_size_luma_table[511].value, 11);
  EXPECT_EQ(invalid_count(mpeg2_dc_size_chroma_table), 0);
  EXPECT_EQ(mpeg2_dc_size_chroma_table[1023].value, 11);
}

TEST(VlcTables, DmvectorB11) {
  check_table(expand(dmvector_rows), dmvector_table, DMVECTOR_BITS);
}

// Table B-15 through the signed-entry table: every code with both signs
// and whatever follows; the end of block "0110" and the escape; the same
// 111 (run, level) pairs as Table B-14 with run 0 level 1 among them, and
// a prefix code that leaves out only the twelve leading zeros.
TEST(VlcTables, IntraCoefficientCodesB15) {
  std::set<std::pair<int, int>> pairs;
  std::vector<std::string> all = {"0110", "000001"};
  for (const CoeffRow& r : b15_rows) {
    std::string b;
    for (const char* p = r.bits; *p; ++p)
      if (*p == '0' || *p == '1') b += *p;
    EXPECT_TRUE(pairs.insert({r.run, r.level}).second) << "twice: " << r.bits;
    for (int sign = 0; sign < 2; ++sign) {
      all.push_back(b + (sign ? "1" : "0"));
      for (std::uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
        const std::uint32_t e = coeff_table_lookup(b15_signed_table, left_aligned(all.back(), tail));
        EXPECT_EQ(coeff_signed_run1(e), r.run + 1) << r.bits;
        EXPECT_EQ(coeff_signed_level(e), sign ? -r.level : r.level) << r.bits;
        EXPECT_EQ(coeff_signed_bits(e), b.size() + 1) << r.bits;
      }
    }
  }
  std::set<std::pair<int, int>> b14 = {{0, 1}};
  for (const CoeffCode& c : coefficient_codes()) b14.insert({c.run, c.level});
  EXPECT_EQ(pairs, b14);
  for (std::uint32_t tail : {0u, 0xFFFFFFFFu}) {
    const std::uint32_t eob = coeff_table_lookup(b15_signed_table, left_aligned("0110", tail));
    EXPECT_EQ(coeff_signed_run1(eob), COEFF_SIGNED_END_OF_BLOCK);
    EXPECT_EQ(coeff_signed_bits(eob), 4u);
    const std::uint32_t esc = coeff_table_lookup(b15_signed_table, left_aligned("000001", tail));
    EXPECT_EQ(coeff_signed_run1(esc), COEFF_SIGNED_ESCAPE);
    EXPECT_EQ(coeff_signed_bits(esc), 6u);
    const std::uint32_t bad =
        coeff_table_lookup(b15_signed_table, left_aligned("000000000000", tail >> 12));
    EXPECT_EQ(coeff_signed_run1(bad), COEFF_SIGNED_INVALID);
  }
  // Besides the twelve zeros, B-15 leaves unused the 12- and 13-bit
  // patterns where Table B-14 codes pairs that B-15 codes shorter: 8/4096.
  EXPECT_DOUBLE_EQ(prefix_code_kraft_sum(all), 1.0 - 9.0 / 4096);
  for (const char* unused : {"0000 0000 1011 1", "0000 0000 1100", "0000 0001 1101"}) {
    std::string b;
    for (const char* p = unused; *p; ++p)
      if (*p != ' ') b += *p;
    const std::uint32_t e = coeff_table_lookup(b15_signed_table, left_aligned(b, 0x80000000u));
    EXPECT_EQ(coeff_signed_run1(e), COEFF_SIGNED_INVALID) << unused;
  }
}

// The alternate scan (Figure 7-3) is a permutation that starts down the
// first column; the non-linear quantiser scale (Table 7-6) rises strictly
// from 1 to 112 and the linear one is twice the code.
TEST(VlcTables, AlternateScanAndQuantiserScales) {
  bool seen[64] = {};
  for (int i = 0; i < 64; ++i) {
    ASSERT_FALSE(seen[alternate_row_major[i]]) << i;
    seen[alternate_row_major[i]] = true;
  }
  const int head[] = {0, 8, 16, 24, 1, 9, 2, 10};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(alternate_row_major[i], head[i]);
  EXPECT_EQ(alternate_row_major[63], 63);
  for (int code = 1; code < 32; ++code) {
    EXPECT_EQ(quantiser_scale_table[0][code], 2 * code);
    if (code > 1) {
      EXPECT_GT(quantiser_scale_table[1][code], quantiser_scale_table[1][code - 1]);
    }
  }
  EXPECT_EQ(quantiser_scale_table[1][1], 1);
  EXPECT_EQ(quantiser_scale_table[1][8], 8);
  EXPECT_EQ(quantiser_scale_table[1][9], 10);
  EXPECT_EQ(quantiser_scale_table[1][17], 28);
  EXPECT_EQ(quantiser_scale_table[1][25], 64);
  EXPECT_EQ(quantiser_scale_table[1][31], 112);
}

}  // namespace
