// The block decoder's signed coefficient tables against the 16-bit tables
// they are built from: every 17-bit head of the stream (the longest code and
// its sign), read both ways, gives the same run and length, and the signed
// level in each form's form (the level in intra blocks, 2 x level +
// sign(level) in non-intra ones).
#include <gtest/gtest.h>

#include "decoder/vlc_tables.h"

namespace {

TEST(CoefficientTables, SignedTablesReadEveryHeadLikeTheBaseTables) {
  int coefficients = 0, specials = 0;
  for (std::uint32_t head = 0; head < (1u << 17); ++head)
    for (CoeffForm form : {CF_FIRST, CF_NEXT_INTRA, CF_NEXT_NON_INTRA}) {
      const std::uint32_t bits = (head << 15) | 0x5A5Au;  // tail bits must not matter
      const std::uint16_t e = coeff_lookup(bits, form == CF_FIRST);
      const std::uint32_t f = form == CF_FIRST        ? coeff_signed_lookup<CF_FIRST>(bits)
                              : form == CF_NEXT_INTRA ? coeff_signed_lookup<CF_NEXT_INTRA>(bits)
                                                      : coeff_signed_lookup<CF_NEXT_NON_INTRA>(bits);
      const int run = coeff_entry_run(e);
      if (run == COEFF_RUN_END_OF_BLOCK) {
        ASSERT_EQ(coeff_signed_run1(f), COEFF_SIGNED_END_OF_BLOCK) << head;
        ASSERT_EQ(coeff_signed_bits(f), 2u) << head;
        ++specials;
      } else if (run == COEFF_RUN_ESCAPE) {
        ASSERT_EQ(coeff_signed_run1(f), COEFF_SIGNED_ESCAPE) << head;
        ASSERT_EQ(coeff_signed_bits(f), static_cast<std::uint32_t>(ESCAPE_CODE_BITS)) << head;
        ++specials;
      } else if (run == COEFF_RUN_INVALID) {
        ASSERT_EQ(coeff_signed_run1(f), COEFF_SIGNED_INVALID) << head;
        ASSERT_EQ(coeff_signed_bits(f), 0u) << head;
        ++specials;
      } else {
        const int length = coeff_entry_length(e);
        const int negative = (bits >> (32 - length)) & 1;
        const int level = negative ? -coeff_entry_level(e) : coeff_entry_level(e);
        const int expected = form == CF_NEXT_INTRA ? level : 2 * level + (negative ? -1 : 1);
        ASSERT_EQ(coeff_signed_run1(f), run + 1) << head;
        ASSERT_EQ(coeff_signed_level(f), expected) << head << " form " << form;
        ASSERT_EQ(static_cast<int>(coeff_signed_bits(f)), length) << head;
        ++coefficients;
      }
    }
  // Both kinds met, and a marker added to any scan index from -1 on passes 63.
  EXPECT_GT(coefficients, 0);
  EXPECT_GT(specials, 0);
  static_assert(COEFF_SIGNED_END_OF_BLOCK > 64 && COEFF_SIGNED_ESCAPE > 64 &&
                COEFF_SIGNED_INVALID > 64);
}

}  // namespace
