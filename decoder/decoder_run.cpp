// One reset for a run (see decoder/decoder_run.h).
#include "decoder/decoder_run.h"

#include "decoder/bit_buffer.h"
#include "decoder/headers.h"
#include "decoder/position_index.h"

int reset_decoder_run(InputSource* source) {
  reset_decoder_input(source);
  reset_header_state();
  return init_position_index();
}
