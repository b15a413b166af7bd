// The process-wide choice between the vector (SSE2, the x86-64 baseline,
// and AVX2 where the processor has it) and the scalar code paths of the hot
// loops: inverse transform, prediction, intra store, the full-colour
// conversion and the pre-combined ordered dithers. Both compute the same
// bytes; the scalar paths stay as the reference that the vector ones are
// checked against. The environment variable VISTREL_SCALAR (any value but
// "" or "0") selects the scalar paths at start-up; tests change the variable
// below through ScopedValue (tests/support/scoped_value.h). Header-only, in a
// folder of its own, so that the decoder and the pure display code share it
// without a link dependency and without display including decoder.
#pragma once

#include <cstdlib>

#if defined(__SSE2__)
#define VECTOR_CODE_SSE2 1
#else
#define VECTOR_CODE_SSE2 0
#endif

inline bool vector_code_from_environment() {
  const char* e = std::getenv("VISTREL_SCALAR");
  return VECTOR_CODE_SSE2 && !(e && *e && !(e[0] == '0' && e[1] == 0));
}

// true: vector paths (where built); false: the scalar reference paths.
inline bool vector_code = vector_code_from_environment();
