// The inverse DCT of decoder/idct.cpp in the three-operand AVX form of the
// same instructions (decoder/idct_vector_body.h): the same bytes, fewer
// register copies. This file alone is compiled for AVX2 and is called only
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

void inverse_dct_avx2(std::int16_t* in, std::int16_t* out) { transform_block(in, out); }

#endif
