// The vector forms of the full inverse transform (decoder/idct.h), one per
// arithmetic: the same integer arithmetic as the scalar code, so the same 64
// results for inputs within -2048..2047. The blocks must be 16-byte aligned
// (the stream's coefficients are). The transform kernels call them when
// vector_code is set.
#pragma once

#include <cstdint>

#include "cpu/vector_code.h"

#if VECTOR_CODE_SSE2
// out <- the transform of in; when they are distinct blocks, in is left all
// zero.
// One fraction bit between the passes (the approximate arithmetic), and
// three (the standard one).
void inverse_dct_sse2(std::int16_t* in, std::int16_t* out);
void inverse_dct_standard_sse2(std::int16_t* in, std::int16_t* out);
// The same compiled for AVX2 (decoder/idct_avx2.cpp); only where
// idct_avx2_usable().
void inverse_dct_avx2(std::int16_t* in, std::int16_t* out);
void inverse_dct_standard_avx2(std::int16_t* in, std::int16_t* out);
#endif
// Whether the AVX2 form is to be used: vector code selected and the
// processor has AVX2.
bool idct_avx2_usable();
