// The inverse DCT of decoder/idct.cpp built for AVX2 from the same body
// (decoder/idct_vector_body.h): each pass computes its two sets of four
// lanes side by side in the halves of 256-bit registers, with the
// three-operand forms of the instructions; the same bytes. This file alone is compiled for AVX2 and is called only
// where the processor has it; so it includes no header of ours, whose
// inline functions the linker might take from here.
#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

namespace {
#include "decoder/idct_vector_body.h"
}  // namespace

// Declared in decoder/idct_sse2.h.
void inverse_dct_avx2(std::int16_t* in, std::int16_t* out);
void inverse_dct_standard_avx2(std::int16_t* in, std::int16_t* out);

void inverse_dct_avx2(std::int16_t* in, std::int16_t* out) {
  transform_block<APPROXIMATE_PASS_BITS>(in, out);
}
void inverse_dct_standard_avx2(std::int16_t* in, std::int16_t* out) {
  transform_block<STANDARD_PASS_BITS>(in, out);
}

#endif
