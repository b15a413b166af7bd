// The inverse DCT of decoder/idct.cpp with SSE2 (decoder/idct_vector_body.h).
#include "decoder/idct_sse2.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace {
#include "decoder/idct_vector_body.h"
}  // namespace

void inverse_dct_sse2(std::int16_t* in, std::int16_t* out) {
  transform_block<APPROXIMATE_PASS_BITS>(in, out);
}
void inverse_dct_standard_sse2(std::int16_t* in, std::int16_t* out) {
  transform_block<STANDARD_PASS_BITS>(in, out);
}

#endif
