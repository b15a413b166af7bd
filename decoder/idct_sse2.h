// The SSE2 form of the full inverse transform (decoder/idct.h): the same
// integer arithmetic as the scalar code, so the same 64 results for inputs
// within -2048..2047. The block must be 16-byte aligned (the stream's
// coefficients are). inverse_dct calls it when vector_code is set.
#pragma once

#include <cstdint>

#include "decoder/vector_code.h"

#if VECTOR_CODE_SSE2
void inverse_dct_sse2(std::int16_t* block);
#endif
