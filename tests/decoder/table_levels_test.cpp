// The block decoder's coefficient loop has a short form for quantiser
// scales and matrices where no level of the code tables can dequantise to 0
// or saturate; escaped levels always take the general form. Every table
// level of run 0 must give the bytes its escaped form gives, for intra and
// non-intra blocks, at scales and matrices on both sides of that line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/bit_buffer.h"
#include "decoder/block.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"
#include "tests/decoder/stream_harness.h"
#include "tests/support/bit_writer.h"

namespace {

// The run-0 code of `level` (1..40) without its sign bit, as printed.
std::string run0_code(int level) {
  for (const CoeffRow& r : coeff_rows)
    if (r.run == 0 && r.level == level) return r.bits;
  return level == 1 ? "11" : "";  // dct_coeff_next's own row for run 0, level 1
}

void escape(BitWriter& w, int level) {  // run 0
  w.code("0000 01").bits(0, 6);
  if (level >= 128) w.bits(0, 8).bits(level, 8);
  else if (level <= -128) w.bits(128, 8).bits(level + 256, 8);
  else w.bits(static_cast<std::uint8_t>(level), 8);
}

// decode_block's result for one block: an intra block (DC size 0) or a
// non-intra one (first coefficient escaped, level 1), then two run-0
// coefficients of +level and -level, table-coded or escaped.
std::vector<std::int16_t> decoded(bool intra, int level, bool escaped, int quant, int m) {
  BitWriter w;
  if (intra) w.code("100");
  else escape(w, 1);
  for (int sign : {0, 1}) {
    if (escaped) escape(w, sign ? -level : level);
    else w.code(run0_code(level)).bits(static_cast<std::uint32_t>(sign), 1);
  }
  w.code("10").bits(0, 32);
  std::vector<std::uint8_t> bytes = w.finish();
  bytes.resize(bytes.size() + 16, 0);
  StreamHarness h(bytes);
  DecoderStream* s = h.stream;
  s->slice.mb_intra = intra;
  s->picture_type = intra ? I_TYPE : P_TYPE;
  s->slice.quant_scale = quant;
  s->slice.mb_address = 0;
  s->slice.past_intra_address = -2;
  s->slice.dc_pred_y = s->slice.dc_pred_cb = s->slice.dc_pred_cr = 1024;
  std::memset(intra ? s->intra_matrix : s->non_intra_matrix, m, 64);
  EXPECT_EQ(decode_block(s, s->slice, 0), BLOCK_OK);
  return std::vector<std::int16_t>(s->slice.coefficients, s->slice.coefficients + 64);
}

TEST(TableLevels, EveryRunZeroLevelDecodesLikeItsEscape) {
  for (bool intra : {true, false})
    for (int quant : {1, 2, 8, 31})
      for (int m : {1, 5, 11, 16, 100, 255})
        for (int level = 1; level <= 40; ++level) {
          ASSERT_FALSE(run0_code(level).empty()) << level;
          EXPECT_EQ(decoded(intra, level, false, quant, m), decoded(intra, level, true, quant, m))
              << (intra ? "intra" : "non-intra") << " q" << quant << " m" << m << " level "
              << level;
        }
}

}  // namespace
