// Picture driver (see decoder/picture_driver.h).
#include "decoder/picture_driver.h"

#include <cinttypes>
#include <cstdio>

#include "decoder/bit_buffer.h"
#include "decoder/headers.h"
#include "decoder/macroblock.h"
#include "decoder/picture_sink.h"
#include "decoder/position_index.h"
#include "decoder/slice_workers.h"
#include "decoder/stream.h"

namespace {

constexpr std::uint32_t START_CODE_MASK = 0xFFFFFF00u;  // the 00 00 01 prefix
constexpr int START_PREFIX_ZERO_BITS = 23;

inline bool is_start_code(std::uint32_t c) { return (c & START_CODE_MASK) == 0x00000100u; }

// Shows `current`, which becomes the picture shown last: locked until the
// next one is shown, so that no picture is decoded into it while it is on
// screen.
void show_current(DecoderStream* s) {
  settle_display(s->current->display);
  if (s->shown != nullptr) s->shown->lock &= ~LOCK_SHOWN;
  s->shown = s->current;
  s->shown->lock |= LOCK_SHOWN;
  if (decoder_setup.sink.show) decoder_setup.sink.show(s);
}

// The pictures must cover the macroblocks the headers describe; a stream
// whose size does not match them is not decoded into them. The references
// the picture type predicts from must exist: after a skipped picture header
// (or a seek that forgot the references) the type in the record may be one
// whose slices cannot be decoded into `current`.
bool picture_fits(const DecoderStream* s) {
  const PictureBuffer* p = s->current;
  if (p == nullptr || s->mb_width <= 0 || s->mb_height <= 0 ||
      p->width != s->mb_width * 16 || p->height != s->mb_height * 16)
    return false;
  switch (s->picture_type) {
    case I_TYPE:
    case D_TYPE: return true;
    case P_TYPE: return s->future != nullptr;
    case B_TYPE: return s->past != nullptr && s->future != nullptr;
    default: return false;
  }
}

// Steps over the slices of a picture that is not decoded: up to the next
// picture, group or sequence end start code.
void skip_picture() {
  for (;;) {
    seek_start_code();
    std::uint32_t c = peek_bits(32);
    if (c == PICTURE_START_CODE || c == GOP_START_CODE || c == SEQ_END_CODE) return;
    skip_bits(24);
  }
}

// The macroblock loop: 1 picture complete, 0 step over, -1 damaged. The end
// of the slice is looked for before a step ends, so that the next step
// never begins on the start code after a picture's last macroblock (it
// would take a picture or group start code for the next header and lose
// the picture).
int macroblock_loop(DecoderStream* s) {
  for (int n = 0;; ++n) {
    if (peek_bits(START_PREFIX_ZERO_BITS) == 0) {
      seek_start_code();
      if (!is_slice_start_code(peek_bits(32))) {
        finish_picture(s);
        return 1;
      }
      return 0;  // the next step parses that slice
    }
    if (n == MACROBLOCKS_PER_STEP) return 0;
    if (parse_macroblock(s, s->slice) != MB_OK) {
      std::fputs("MB error \n", stderr);
      return -1;
    }
  }
}

void finish(DecoderStream* s, bool rows_dithered);

int step(int time_stamp, DecoderStream* s, IndexDirection direction) {
  const std::uint32_t c = peek_bits(32);
  if (c == SEQ_START_CODE) return parse_sequence_header(s), 0;
  if (c == GOP_START_CODE) return parse_group_header(s), 0;
  if (c == SEQ_END_CODE) {
    if (s->future != nullptr) {
      s->current = s->future;
      show_current(s);
    }
    note_sequence_end();
    return STEP_SEQUENCE_END;
  }

  int r;
  if (c == PICTURE_START_CODE) {
    if (parse_picture_header_and_index(s, time_stamp, direction) != PICTURE_ACCEPTED || !picture_fits(s)) {
      skip_picture();
      return 0;
    }
    // The picture's first slice follows (a picture without slices completes
    // at once in the macroblock loop). With workers, its slices may be
    // decoded side by side in this one step.
    if (is_slice_start_code(peek_bits(32))) {
      if (const SlicesDecoded decoded = decode_picture_slices(s)) {
        finish(s, decoded == SLICES_DECODED_AND_DITHERED);
        return 1;
      }
      parse_slice_header(s, s->slice);
    }
    r = macroblock_loop(s);
  } else if (is_slice_start_code(c)) {
    if (!picture_fits(s)) {  // a slice with no picture to decode into
      skip_word();
      seek_start_code();
      return 0;
    }
    parse_slice_header(s, s->slice);
    r = macroblock_loop(s);
  } else if (is_start_code(c)) {
    // User data, extension data, reserved or system codes between pictures:
    // stepped over, so that every step makes progress.
    skip_word();
    seek_start_code();
    return 0;
  } else {
    if (!picture_fits(s)) {
      seek_start_code();
      return 0;
    }
    r = macroblock_loop(s);  // the picture in progress continues
  }
  if (r >= 0) return r;

  std::fprintf(stderr, "Error!!--!! %x Frames %d offset %" PRId64 " \n",
               static_cast<unsigned>(c), position_index.picture_number, static_cast<std::int64_t>(decoder_input.file_pos));
  seek_start_code();
  // Data that ends inside a macroblock: the sequence end code the buffer
  // presents after the last byte completes the picture in progress, so the
  // last picture of a cut stream is shown like any other.
  if (decoder_input.end_of_data && peek_bits(32) == SEQ_END_CODE) {
    finish_picture(s);
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

// The sink's view of picture p, with the notes given.
FinishedPicture finished(const DecoderStream* s, const PictureBuffer* p,
                         const MacroblockNote* notes) {
  const PictureBuffer* forward = s->picture_type == P_TYPE ? s->future
                                 : s->picture_type == B_TYPE ? s->past
                                                             : nullptr;
  const PictureBuffer* backward = s->picture_type == B_TYPE ? s->future : nullptr;
  return FinishedPicture{p->luma, p->cb, p->cr, s->mb_height * 16, s->mb_width * 16, p->display,
                         p->display_size, notes, forward ? forward->display : nullptr,
                         backward ? backward->display : nullptr, false};
}

// finish_picture; `rows_dithered`: the display buffer holds the picture's
// dither already (the slice workers dithered its rows).
void finish(DecoderStream* s, bool rows_dithered) {
  PictureBuffer* p = s->current;
  if (decoder_setup.sink.dither) {
    FinishedPicture f = finished(s, p, s->notes);
    f.rows_dithered = rows_dithered;
    decoder_setup.sink.dither(f);
  }
  set_macroblock_notes(s, MB_NOTE_UNTOUCHED);
  update_references(s, REF_PICTURE_FINISHED);
  note_picture_finished();
  show_current(s);
}

}  // namespace

void finish_picture(DecoderStream* s) { finish(s, false); }

void redither_pictures(DecoderStream* s) {
  if (decoder_setup.sink.dither == nullptr) return;
  settle_display(nullptr);
  // Dithered whole, without notes: the planes are complete, whatever the
  // display kept of earlier pictures. So is what the picture in progress
  // has decoded so far.
  set_macroblock_notes(s, MB_NOTE_MADE);
  PictureBuffer* const pictures[] = {s->shown, s->past, s->future};
  for (int i = 0; i < 3; ++i) {
    PictureBuffer* p = pictures[i];
    bool seen = p == nullptr;
    for (int j = 0; j < i; ++j) seen = seen || pictures[j] == p;
    if (!seen) decoder_setup.sink.dither(finished(s, p, nullptr));
  }
  settle_display(nullptr);
}

StepResult decode_step(int time_stamp, DecoderStream* stream, IndexDirection direction) {
  load_cursor(stream);
  const StepResult r = static_cast<StepResult>(step(time_stamp, stream, direction));
  save_cursor(stream);
  return r;
}
