// Slice-parallel decoding (see decoder/slice_workers.h).
#include "decoder/slice_workers.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "decoder/bit_buffer.h"
#include "decoder/block.h"
#include "decoder/macroblock.h"
#include "decoder/picture_sink.h"
#include "decoder/slice_state.h"
#include "decoder/split_cost.h"
#include "decoder/stream.h"
#include "workers/worker_pool.h"
#include "cpu/vector_code.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>
#endif

SliceSplitting slice_splitting = {SLICE_SPLIT_BY_COST, {0, 0, 0, 0, 0, 0}, {}};

namespace {

// A check asks for at most BLOCK_WORDS words, and between two checks the
// cursor moves by less than that (what one check made sure of).
constexpr int MOST_WORDS_ASKED = BLOCK_WORDS;
constexpr int MOST_WORDS_BETWEEN_CHECKS = 2 * BLOCK_WORDS;
// Held data after the picture's end code, unless the input ends before: the
// last checks of the last slice ask for words up to there, and a refill
// among them reads the source beyond what is held.
constexpr int END_MARGIN_WORDS = BLOCK_WORDS + 8;
// A check this far beyond the held data is an overrun (the parse reads the
// zero words after them).
constexpr int OVERRUN_WORDS = BLOCK_WORDS + 8;
// Zero words after the held data: a damaged slice read past it meets them.
constexpr int TAIL_WORDS = 2 * BLOCK_WORDS + BUFFER_SLACK_WORDS;
// The picture's bytes held at most (a picture of more is decoded by the
// driver), and the first read-ahead.
constexpr std::size_t MOST_HELD_BYTES = 8u << 20;
constexpr std::size_t FIRST_READ_AHEAD = 64u << 10;
// Checks recorded per worker run (a window holds a few hundred).
constexpr int CHECK_RECORDS = 8192;
// past_mb_address at the start of a worker's first slice: no gap before its
// first macroblock is filled (the driver's order would fill one from the
// slice before; such pictures are decoded in order).
constexpr int NO_PREVIOUS_MACROBLOCK = 1 << 30;
constexpr int MB_PIXELS = 16 * 16;
// A buffer of fewer words refills more often than the check logs' windows
// can follow (tests and fuzzing use small ones): decoded in order.
constexpr int LEAST_CAPACITY_WORDS = 8 * (MOST_WORDS_ASKED + MOST_WORDS_BETWEEN_CHECKS);

// One worker run: consecutive slices of the same slice_vertical_position (a
// row of macroblocks may hold several slices, which carry their state from
// one to the next), decoded in order with one slice state.
struct SliceRun {
  const DecoderStream* view;  // the stream as its worker sees it
  int first_slice;  // indices into SliceWorkers::starts
  int end_slice;
  int mb_stop;  // the first address of the next run's row (0: the picture's end)
  int first_row;  // the macroblock row of its first slice
  SliceState slice;
  std::vector<CheckRecord> records;
  CheckLog log;
  int ok;
  int first_address;  // of its first macroblock; -1: none
  bool rows_dithered;  // its rows went to the sink's dither_rows
};

// Module state.
struct SliceWorkers {
  // Per picture: the bytes from the picture driver's cursor word on, as
  // host-order words like the buffer's (TAIL_WORDS zero words after them);
  // the offsets of the slice start codes in them, then the offset of
  // the start code that ends the picture; the windows of the check logs.
  std::uint32_t* words;
  std::size_t words_allocated;
  std::vector<std::uint8_t> bytes;  // the held bytes in file order
  std::vector<int> starts;
  std::vector<CheckWindow> windows;
  std::vector<SliceRun> runs;  // the first run_count are this picture's
  int run_count;
  // The runs in the order the workers take them: most bytes first, so that
  // the longest runs do not come last (decoding time follows the bytes).
  std::vector<int> order;
  int data_words;
  const DecoderStream* view;  // the stream as the workers see it
  // A B picture dithered in pieces (decoder/picture_sink.h): the picture as
  // the sink sees it, and the rows beyond a piece its edges read (-1: the
  // picture is dithered when it is finished).
  FinishedPicture rows_picture;
  int row_reach;
  // Per picture size: the spare planes and macroblock notes the workers
  // decode into.
  std::uint8_t* luma;
  std::uint8_t* cb;
  std::uint8_t* cr;
  std::size_t pixels;
  MacroblockNote* notes;
  int note_count;
  // Per run of the decoder: the bytes the last picture held.
  std::size_t last_held;
};
SliceWorkers slice_workers;

// What the module holds beyond its vectors: the runs' extra bytes, the
// spare planes and notes and the held words.
void free_held(SliceWorkers& sw) {
  for (SliceRun& run : sw.runs) reset_slice_state(run.slice);
  std::free(sw.luma);
  std::free(sw.cb);
  std::free(sw.cr);
  std::free(sw.words);
  std::free(sw.notes);
  sw.luma = sw.cb = sw.cr = nullptr;
  sw.words = nullptr;
  sw.notes = nullptr;
  sw.pixels = sw.words_allocated = 0;
  sw.note_count = 0;
}
// Also at exit, where the vectors go with their records.
struct ReleaseAtExit {
  ~ReleaseAtExit() { free_held(slice_workers); }
} release_at_exit;

bool is_slice_code(std::uint8_t value) { return value >= 0x01 && value <= 0xAF; }

// Byte i of the stream held in host-order words.
inline std::uint8_t held_byte(const std::uint32_t* words, int i) {
  return static_cast<std::uint8_t>(words[i >> 2] >> (24 - 8 * (i & 3)));
}

// Calls found(p) for each start code prefix (00 00 01) at p >= from among
// the bytes b[0, n), in order, until it returns false; false when it never
// did. Sixteen places at a time where SSE2 is there.
template <typename Found>
bool for_each_prefix(const std::uint8_t* b, int n, int from, Found&& found) {
  int i = from;
#if VECTOR_CODE_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 18 <= n; i += 16) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 2));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(b0, zero), _mm_cmpeq_epi8(b1, zero)), _mm_cmpeq_epi8(b2, one))));
    for (; m != 0; m &= m - 1)
      if (!found(i + __builtin_ctz(m))) return true;
  }
#endif
  for (; i + 2 < n; ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && !found(i)) return true;
  return false;
}

// Finds the start codes from byte `from` on among the first `n` held bytes
// (in file order): slice start codes into `starts`, until the first other
// code, whose offset is `end`. False when the held bytes end first.
bool find_slice_starts(const std::uint8_t* b, int n, int from, std::vector<int>& starts, int& end) {
  bool complete = false;
  for_each_prefix(b, n, from, [&](int p) {
    if (p + 3 >= n) return false;
    if (!is_slice_code(b[p + 3])) {
      end = p;
      complete = true;
      return false;
    }
    starts.push_back(p);
    return true;
  });
  return complete;
}

void reserve_words(SliceWorkers& sw, std::size_t words) {
  if (words <= sw.words_allocated) return;
  sw.words = static_cast<std::uint32_t*>(decoder_realloc(sw.words, words * sizeof(std::uint32_t)));
  sw.words_allocated = words;
}

struct PictureBatch;
bool hold_members(SliceWorkers& sw, PictureBatch& batch, int end, std::size_t n, bool& short_of_bytes);

// Holds the picture's bytes from the cursor's word on and finds its slices;
// false when they cannot all be held with the margin after them. With
// `batch`, the pictures after it that decode beside it are held and found
// too (as many as the bytes held at most allow).
bool hold_picture(SliceWorkers& sw, PictureBatch* batch) {
  const int kept_words = bit_cursor.words_left;
  const std::size_t kept = 4 * static_cast<std::size_t>(kept_words);
  const int first = bit_cursor.bit_offset / 8;
  std::size_t want = 2 * sw.last_held > FIRST_READ_AHEAD ? 2 * sw.last_held : FIRST_READ_AHEAD;
  std::size_t n = 0;
  for (;;) {
    const std::uint8_t* ahead = nullptr;
    const std::size_t got = input_read_ahead(want, &ahead);
    n = kept + got;
    const std::size_t data_words = (n + 3) / 4;
    reserve_words(sw, data_words + TAIL_WORDS);
    std::memcpy(sw.words, bit_cursor.word_ptr, kept);
    std::uint32_t* w = sw.words + kept_words;
    const std::size_t whole = got / 4;
    for (std::size_t i = 0; i < whole; ++i) {
      std::uint32_t v;
      std::memcpy(&v, ahead + 4 * i, 4);
      w[i] = std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
    }
    if (got % 4 != 0) {  // a partial last word reads as if padded with zero bytes
      std::uint32_t v = 0;
      for (std::size_t k = 4 * whole; k < got; ++k) v |= static_cast<std::uint32_t>(ahead[k]) << (24 - 8 * (k % 4));
      w[whole] = v;
    }
    std::memset(sw.words + data_words, 0, TAIL_WORDS * sizeof(std::uint32_t));
    sw.data_words = static_cast<int>(data_words);
    // At the end of the input the buffer presents a zero word and a sequence
    // end code after the last data word (decoder/bit_buffer.h), which may
    // end the picture.
    std::size_t searched = n;
    if (decoder_input.ahead_at_end) {
      sw.words[data_words] = 0;
      sw.words[data_words + 1] = SEQ_END_CODE;
      searched = 4 * (data_words + 2);
    }
    // The same bytes in file order, for the search of the start codes.
    sw.bytes.resize(searched);
    for (int i = 0; i < kept_words; ++i) {
      const std::uint32_t v = std::endian::native == std::endian::little ? __builtin_bswap32(sw.words[i]) : sw.words[i];
      std::memcpy(&sw.bytes[4 * static_cast<std::size_t>(i)], &v, 4);
    }
    if (got > 0) std::memcpy(&sw.bytes[kept], ahead, got);
    for (std::size_t k = kept + got; k < searched; ++k) sw.bytes[k] = held_byte(sw.words, static_cast<int>(k));
    sw.starts.clear();
    sw.starts.push_back(first);
    int end = -1;
    if (find_slice_starts(sw.bytes.data(), static_cast<int>(searched), first + 4, sw.starts, end) &&
        (decoder_input.ahead_at_end || static_cast<std::size_t>(end) + 4 * END_MARGIN_WORDS <= n)) {
      sw.starts.push_back(end);
      sw.last_held = static_cast<std::size_t>(end);
      bool short_of_bytes = false;
      if (batch == nullptr || hold_members(sw, *batch, end, n, short_of_bytes) || !short_of_bytes ||
          got < want || want >= MOST_HELD_BYTES)
        return true;
      want *= 2;
      continue;
    }
    if (decoder_input.ahead_at_end || got < want || want >= MOST_HELD_BYTES) return false;
    want *= 2;
  }
}

// Groups the picture's `slices` (the first of sw.starts) into runs of one
// slice_vertical_position each; false when the positions go back (or there
// is one run only).
bool plan_runs(SliceWorkers& sw, const DecoderStream* s, int slices) {
  int runs = 0;
  int previous = 0;
  for (int i = 0; i < slices; ++i) {
    const int v = held_byte(sw.words, sw.starts[i] + 3);
    if (v < previous) return false;
    if (v != previous) ++runs;
    previous = v;
  }
  if (runs < 2) return false;
  // Runs are kept from picture to picture (each owns its slice state).
  if (static_cast<int>(sw.runs.size()) < runs) sw.runs.resize(static_cast<std::size_t>(runs));
  sw.run_count = runs;
  int r = -1;
  previous = 0;
  for (int i = 0; i < slices; ++i) {
    const int v = held_byte(sw.words, sw.starts[i] + 3);
    if (v != previous) {
      if (r >= 0) {
        // A row below the picture's stops at its end.
        const int row = v - 1 < s->mb_height ? v - 1 : s->mb_height;
        sw.runs[r].end_slice = i;
        sw.runs[r].mb_stop = row * s->mb_width;
      }
      ++r;
      sw.runs[r].first_slice = i;
      sw.runs[r].first_row = v - 1 < s->mb_height ? v - 1 : s->mb_height;
    }
    previous = v;
  }
  sw.runs[r].end_slice = slices;
  sw.runs[r].mb_stop = 0;
  sw.order.resize(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) sw.order[i] = i;
  const auto bytes_of = [&sw](int i) {
    return sw.starts[sw.runs[i].end_slice] - sw.starts[sw.runs[i].first_slice];
  };
  std::stable_sort(sw.order.begin(), sw.order.end(),
                   [&](int a, int b) { return bytes_of(a) > bytes_of(b); });
  return true;
}

// The windows where the buffer's end can lie while the picture is decoded:
// at first where it is; after each refill, which comes at a check asking
// for more than the buffer holds, the capacity beyond that check.
void plan_windows(SliceWorkers& sw, int buffer_end, int capacity) {
  sw.windows.clear();
  const int last_word = sw.starts.back() / 4 + 1;
  // Where the input ends, the buffer's end moves by the two padding words
  // of each refill that finds no more bytes (decoder/bit_buffer.h).
  const long input_end = decoder_input.ahead_at_end ? sw.data_words : LONG_MAX;
  for (int j = 0;; ++j) {
    const long low = buffer_end + static_cast<long>(j) * (capacity - MOST_WORDS_ASKED);
    if (low > last_word + MOST_WORDS_ASKED || low >= input_end) break;
    const long high = buffer_end + static_cast<long>(j) * (capacity + MOST_WORDS_BETWEEN_CHECKS) +
                      MOST_WORDS_BETWEEN_CHECKS;
    sw.windows.push_back(CheckWindow{static_cast<int>(low), static_cast<int>(high)});
  }
  if (input_end != LONG_MAX) sw.windows.push_back(CheckWindow{static_cast<int>(input_end), INT_MAX});
}

int byte_position(const CheckLog& log) {
  return static_cast<int>(bit_cursor.word_ptr - log.base) * 4 + bit_cursor.bit_offset / 8;
}

// Nanoseconds of the steady clock, for the split's costs.
double steady_nanoseconds() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A run that decoded exactly its macroblock rows dithers them while its
// caches hold them, but for the edge rows that read a neighbouring run's.
void dither_run_rows(const SliceWorkers& sw, SliceRun& run) {
  const int width = sw.view->mb_width, height = sw.view->mb_height;
  const int end_row = run.mb_stop != 0 ? run.mb_stop / width : height;
  if (run.first_address != run.first_row * width || run.slice.past_mb_address + 1 != end_row * width)
    return;
  const int first = run.first_row * 16 + (run.first_row > 0 ? sw.row_reach : 0);
  const int end = end_row * 16 - (end_row < height ? sw.row_reach : 0);
  if (first < end) decoder_setup.sink.dither_rows(sw.rows_picture, first, end);
  run.rows_dithered = true;
}

void decode_run(void* context, int index) {
  SliceWorkers& sw = *static_cast<SliceWorkers*>(context);
  SliceRun& run = sw.runs[sw.order[index]];
  DecoderStream* const view = const_cast<DecoderStream*>(run.view);
  const BitCursor saved_cursor = bit_cursor;
  run.records.resize(CHECK_RECORDS);
  run.log = CheckLog{sw.words, sw.data_words + OVERRUN_WORDS, sw.windows.data(),
                     static_cast<int>(sw.windows.size()), 0, run.records.data(), 0,
                     CHECK_RECORDS, 0, 0};
  const int start = sw.starts[run.first_slice];
  bit_cursor.current_stream = nullptr;
  bit_cursor.check_log = &run.log;
  bit_cursor.word_ptr = sw.words + start / 4;
  bit_cursor.bit_offset = (start % 4) * 8;
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
  set_check_budget();

  SliceState& sl = run.slice;
  reset_slice_state(sl);
  sl.past_mb_address = NO_PREVIOUS_MACROBLOCK;
  sl.mb_stop = run.mb_stop;
  run.ok = 0;
  run.first_address = -1;
  bool whole = true;
  for (int i = run.first_slice; i < run.end_slice && whole; ++i) {
    // The driver's own checks at a slice start code, then the slice.
    if (byte_position(run.log) != sw.starts[i] || (bit_cursor.bit_offset & 7) != 0) {
      whole = false;
      break;
    }
    if (i > 0) peek_bits(32);
    parse_slice_header(view, sl);
    for (;;) {
      if (peek_bits(23) == 0) {
        seek_start_code();
        peek_bits(32);
        break;
      }
      if (parse_macroblock(view, sl) != MB_OK) {
        whole = false;
        break;
      }
      if (run.first_address < 0) run.first_address = sl.mb_address;
    }
  }
  run.ok = whole && byte_position(run.log) == sw.starts[run.end_slice] &&
           (bit_cursor.bit_offset & 7) == 0 && !run.log.overrun && !run.log.overflow &&
           !sl.b_past_carried;
  bit_cursor = saved_cursor;
  run.rows_dithered = false;
  if (run.ok && sw.row_reach >= 0) dither_run_rows(sw, run);
}

// Whether the runs decoded the picture as the driver would have: every run
// whole, the addresses of the whole picture in one unbroken sequence.
bool runs_agree(const SliceWorkers& sw, int mb_count) {
  int next = 0;
  for (int r = 0; r < sw.run_count; ++r) {
    const SliceRun& run = sw.runs[r];
    if (!run.ok || run.first_address != next) return false;
    next = run.slice.past_mb_address + 1;
  }
  return next == mb_count;
}

// The refills the driver would have made: the checks (in the order of the
// slices) at which the buffer held fewer words than asked for. False when a
// refill would fall outside the windows the logs watched.
bool find_refills(const SliceWorkers& sw, int first_run, int end_run, int buffer_end, int capacity,
                  std::vector<CheckRecord>& refills) {
  refills.clear();
  long end = buffer_end;
  const long input_end = decoder_input.ahead_at_end ? sw.data_words : LONG_MAX;
  for (int r = first_run; r < end_run; ++r) {
    const SliceRun& run = sw.runs[r];
    for (int k = 0; k < run.log.count; ++k) {
      const CheckRecord c = run.records[k];
      if (c.word + c.words <= end) continue;
      bool watched = end >= input_end;
      for (const CheckWindow& win : sw.windows)
        watched = watched || (win.low <= end && end + MOST_WORDS_BETWEEN_CHECKS <= win.high);
      if (!watched || c.word > end + MOST_WORDS_BETWEEN_CHECKS) return false;
      refills.push_back(c);
      if (end >= input_end) {
        end += 2;  // the padding
      } else {
        end = c.word + capacity;  // a whole refill, or what is left
        if (end > input_end) end = input_end;
      }
    }
  }
  return true;
}

void ensure_planes(SliceWorkers& sw, std::size_t pixels, int note_count) {
  if (sw.note_count != note_count) {
    std::free(sw.notes);
    sw.notes = static_cast<MacroblockNote*>(
        decoder_calloc(static_cast<std::size_t>(note_count) * sizeof(MacroblockNote)));
    sw.note_count = note_count;
  }
  if (sw.pixels == pixels && sw.luma != nullptr) return;
  std::free(sw.luma);
  std::free(sw.cb);
  std::free(sw.cr);
  sw.luma = static_cast<std::uint8_t*>(decoder_calloc(pixels));
  sw.cb = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
  sw.cr = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
  sw.pixels = pixels;
}

// The stream's slice state as the driver's decoding leaves it: the last
// slice's, with the skipped-B prediction of the last run that set one.
void take_slice_state(SliceWorkers& sw, int first_run, int end_run, DecoderStream* s) {
  SliceState& last = sw.runs[end_run - 1].slice;
  if (!last.b_past_set) {
    const SliceState* from = &s->slice;
    for (int r = first_run; r < end_run; ++r)
      if (sw.runs[r].slice.b_past_set) from = &sw.runs[r].slice;
    last.b_past_forward = from->b_past_forward;
    last.b_past_backward = from->b_past_backward;
    last.b_past_set = from->b_past_set;
  }
  last.mb_stop = 0;
  free_byte_block(s->slice.slice_extra);
  s->slice = last;
  last.slice_extra = nullptr;
}

// Refills the buffer at `refills` and puts the cursor on the picture's end
// code, held byte `picture_end`; the cursor's word is held word
// `cursor_word`.
void move_cursor(const std::vector<CheckRecord>& refills, int cursor_word, int picture_end) {
  std::uint32_t* at_zero = bit_cursor.word_ptr - cursor_word;  // buffer word of held word 0
  long end = cursor_word + bit_cursor.words_left;
  for (const CheckRecord& c : refills) {
    bit_cursor.word_ptr = at_zero + c.word;
    bit_cursor.words_left = static_cast<int>(end - c.word);
    refill_or_finish(c.words);
    at_zero = bit_cursor.word_ptr - c.word;
    end = c.word + bit_cursor.words_left;
  }
  bit_cursor.word_ptr = at_zero + picture_end / 4;
  bit_cursor.words_left = static_cast<int>(end - picture_end / 4);
  bit_cursor.bit_offset = (picture_end % 4) * 8;
  bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
}


// ---- pictures side by side ------------------------------------------------------
//
// A picture of one row of slices (a stream encoded on one thread: one slice
// a picture) cannot be split. But when a B picture starts, its references
// are complete, and so are those of the B pictures after it up to the next
// reference picture, and that reference's own (the future reference of
// them all): those pictures, a batch, decode side by side. At the batch's
// first picture the bytes of the pictures after it are held as well, as
// long as each follows directly (a picture start code after the last slice
// of the one before, or a group header and an I picture), its header is
// one the driver accepts without references of its own (B, or I or P,
// which ends the batch), and slices follow the header at once; each is decoded by a worker into planes and
// notes of its own, with the header fields read from the held bytes. The
// first picture is finished at once. Each later one is taken when the
// driver, having parsed the picture's header itself, stands on its first
// slice with nothing else decoded in between (no picture finished but the
// batch's before it, the same references, the header fields the worker
// decoded with, the same sequence): its planes and notes trade places with
// the current picture's, the buffer is refilled at the checks the driver's
// own decoding would have refilled at, and the cursor moves to its end, as
// for a split picture. Anything else drops the batch, and the driver
// decodes those pictures itself.

constexpr int MOST_MEMBERS = 4;

// The fields of a picture header the slices are decoded with.
struct MemberHeader {
  int temporal_ref;
  int picture_type;
  int full_pel_forward;
  int forward_r_size;
  int full_pel_backward;
  int backward_r_size;
};

struct BatchMember {
  MemberHeader header;
  int first_slice;  // indices into SliceWorkers::starts
  int end_slice;
  // The planes and notes it is decoded into (owned), and its stream as its
  // worker sees it.
  PictureBuffer spare;
  MacroblockNote* notes;
  DecoderStream view;
};

struct PictureBatch {
  int members;  // held; 0: no batch
  int next;     // the member the driver takes next
  // Pictures the driver has finished (note_picture_finished), and as many
  // when the batch was made; the references its members predict from; the
  // file offset of held word 0.
  long finished;
  long finished_base;
  const PictureBuffer* past;
  const PictureBuffer* future;
  std::int64_t held_origin;
  // The sequence the members were decoded in.
  int mb_width;
  int mb_height;
  std::uint8_t intra_matrix[64];
  std::uint8_t non_intra_matrix[64];
  BatchMember member[MOST_MEMBERS];
  // The size of the members' planes and notes.
  std::size_t pixels;
  int note_count;
};
PictureBatch picture_batch;

void free_batch(PictureBatch& b) {
  for (BatchMember& m : b.member) {
    std::free(m.spare.luma);
    std::free(m.spare.cb);
    std::free(m.spare.cr);
    std::free(m.notes);
    m.spare.luma = m.spare.cb = m.spare.cr = nullptr;
    m.notes = nullptr;
  }
  b.members = 0;
  b.pixels = 0;
  b.note_count = 0;
}
struct ReleaseBatchAtExit {
  ~ReleaseBatchAtExit() { free_batch(picture_batch); }
} release_batch_at_exit;

// Bits of the held bytes in file order, from byte `at`; 0 beyond them.
struct HeldBits {
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t bit;
  bool beyond = false;
  int get(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      const std::size_t byte = bit >> 3;
      if (byte >= count) {
        beyond = true;
        v <<= 1;
        continue;
      }
      v = (v << 1) | ((bytes[byte] >> (7 - (bit & 7))) & 1);
    }
    return v;
  }
};

// The header of the picture whose start code is at held byte `at`
// (ISO/IEC 11172-2, 2.4.2.5): false where the driver would skip it, or the
// bytes end first.
bool read_member_header(const std::vector<std::uint8_t>& bytes, std::size_t n, int at,
                        MemberHeader& h) {
  HeldBits bits{bytes.data(), n, 8 * (static_cast<std::size_t>(at) + 4)};
  h.temporal_ref = bits.get(10);
  h.picture_type = bits.get(3);
  if (h.picture_type < I_TYPE || h.picture_type > B_TYPE) return false;
  bits.get(16);  // vbv_delay
  h.full_pel_forward = h.forward_r_size = h.full_pel_backward = h.backward_r_size = 0;
  if (h.picture_type != I_TYPE) {
    h.full_pel_forward = bits.get(1);
    const int f_code = bits.get(3);
    if (f_code == 0) return false;
    h.forward_r_size = f_code - 1;
  }
  if (h.picture_type == B_TYPE) {
    h.full_pel_backward = bits.get(1);
    const int f_code = bits.get(3);
    if (f_code == 0) return false;
    h.backward_r_size = f_code - 1;
  }
  return !bits.beyond;
}

// After the first picture's slices (its end code at held byte `end`), the
// pictures of the batch: true when the batch ended on its own, false when
// the held bytes `n` ran out first (`short_of_bytes`; a picture needs the
// margin after its end code too).
bool hold_members(SliceWorkers& sw, PictureBatch& batch, int end, std::size_t n,
                  bool& short_of_bytes) {
  batch.members = 1;
  batch.member[0].first_slice = 0;
  batch.member[0].end_slice = static_cast<int>(sw.starts.size()) - 1;
  short_of_bytes = false;
  int at = end;
  bool after_sequence = false, after_group = false;
  while (batch.members < MOST_MEMBERS) {
    if (static_cast<std::size_t>(at) + 16 > n) {
      short_of_bytes = true;
      return false;
    }
    // A sequence header and a group header may come before an I picture,
    // which ends the batch: the driver reads them between the two
    // pictures, and the I picture is taken only if the sequence it reads
    // is the one it was decoded in (take_member). Each must be followed by
    // the next start code of that order at once (no extension or user
    // data).
    const std::uint8_t code = sw.bytes[at + 3];
    if ((code == (SEQ_START_CODE & 0xFF) && !after_sequence && !after_group) ||
        (code == (GOP_START_CODE & 0xFF) && !after_group)) {
      int next = -1;
      for_each_prefix(sw.bytes.data(), static_cast<int>(n), at + 4, [&](int p) {
        next = p;
        return false;
      });
      if (next < 0 || static_cast<std::size_t>(next) + 16 > n) {
        short_of_bytes = true;
        return false;
      }
      const std::uint8_t follows = sw.bytes[next + 3];
      if (follows != (code == (SEQ_START_CODE & 0xFF) ? (GOP_START_CODE & 0xFF) : 0x00)) return true;
      after_sequence = after_sequence || code == (SEQ_START_CODE & 0xFF);
      after_group = after_group || code == (GOP_START_CODE & 0xFF);
      at = next;
      continue;
    }
    if (code != 0x00) return true;  // not a picture start code
    BatchMember& m = batch.member[batch.members];
    if (!read_member_header(sw.bytes, n, at, m.header)) return true;
    if (after_group && m.header.picture_type != I_TYPE) return true;
    const std::size_t before = sw.starts.size();
    int next = -1;
    const bool complete = find_slice_starts(sw.bytes.data(), static_cast<int>(n), at + 4, sw.starts, next);
    if (!complete || static_cast<std::size_t>(next) + 4 * END_MARGIN_WORDS > n) {
      sw.starts.resize(before);
      short_of_bytes = true;
      return false;
    }
    // Slices must follow the header at once (no extension or user data):
    // the first start code after it is a slice's.
    if (sw.starts.size() == before) return true;
    sw.starts.push_back(next);
    m.first_slice = static_cast<int>(before);
    m.end_slice = static_cast<int>(sw.starts.size()) - 1;
    sw.last_held = static_cast<std::size_t>(next);
    ++batch.members;
    if (m.header.picture_type != B_TYPE) return true;  // the next reference ends it
    at = next;
  }
  return true;
}

void ensure_member_planes(PictureBatch& b, std::size_t pixels, int note_count) {
  if (b.pixels == pixels && b.note_count == note_count && b.member[0].spare.luma != nullptr) return;
  const int members = b.members;
  free_batch(b);
  b.members = members;
  for (BatchMember& m : b.member) {
    m.spare.luma = static_cast<std::uint8_t*>(decoder_calloc(pixels));
    m.spare.cb = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
    m.spare.cr = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
    m.notes = static_cast<MacroblockNote*>(
        decoder_calloc(static_cast<std::size_t>(note_count) * sizeof(MacroblockNote)));
  }
  b.pixels = pixels;
  b.note_count = note_count;
}

// The stream as member k's worker sees it: the driver's, with the member's
// header fields, its own planes and notes.
void make_member_view(PictureBatch& b, int k, const DecoderStream* s) {
  BatchMember& m = b.member[k];
  const std::uint8_t* luma = m.spare.luma;
  const std::uint8_t* cb = m.spare.cb;
  const std::uint8_t* cr = m.spare.cr;
  m.spare = *s->current;
  m.spare.luma = const_cast<std::uint8_t*>(luma);
  m.spare.cb = const_cast<std::uint8_t*>(cb);
  m.spare.cr = const_cast<std::uint8_t*>(cr);
  m.view = *s;
  m.view.current = &m.spare;
  m.view.notes = m.notes;
  if (k == 0) {
    m.header = MemberHeader{s->temporal_ref, s->picture_type, s->full_pel_forward,
                            s->forward_r_size, s->full_pel_backward, s->backward_r_size};
    return;
  }
  const MemberHeader& h = m.header;
  m.view.temporal_ref = h.temporal_ref;
  m.view.picture_type = h.picture_type;
  if (h.picture_type != I_TYPE) {
    m.view.full_pel_forward = h.full_pel_forward;
    m.view.forward_r_size = h.forward_r_size;
    m.view.forward_f = 1 << h.forward_r_size;
  }
  if (h.picture_type == B_TYPE) {
    m.view.full_pel_backward = h.full_pel_backward;
    m.view.backward_r_size = h.backward_r_size;
    m.view.backward_f = 1 << h.backward_r_size;
  }
}

// The fields its type reads (the driver leaves the others as an earlier
// picture set them).
bool same_header(const MemberHeader& h, const DecoderStream* s) {
  if (h.temporal_ref != s->temporal_ref || h.picture_type != s->picture_type) return false;
  if (h.picture_type != I_TYPE &&
      (h.full_pel_forward != s->full_pel_forward || h.forward_r_size != s->forward_r_size ||
       s->forward_f != 1 << h.forward_r_size))
    return false;
  return h.picture_type != B_TYPE ||
         (h.full_pel_backward == s->full_pel_backward && h.backward_r_size == s->backward_r_size &&
          s->backward_f == 1 << h.backward_r_size);
}

// Member k when the driver stands on its first slice as described above:
// its planes, notes and slice state become the stream's, the cursor moves
// to its end; false (nothing changed) when anything differs.
bool take_member(SliceWorkers& sw, PictureBatch& b, int k, DecoderStream* s) {
  const BatchMember& m = b.member[k];
  const SliceRun& run = sw.runs[k];
  const int mb_count = s->mb_width * s->mb_height;
  // (After the end of the input the buffer holds padding the batch did not
  // reckon with.)
  if ((k > 0 && decoder_input.end_of_data) || s->sequence_extension.present ||
      b.finished != b.finished_base + k ||
      !same_header(m.header, s) ||
      s->mb_width != b.mb_width || s->mb_height != b.mb_height ||
      std::memcmp(s->intra_matrix, b.intra_matrix, 64) != 0 ||
      std::memcmp(s->non_intra_matrix, b.non_intra_matrix, 64) != 0 ||
      s->note_count != b.note_count || s->current == nullptr ||
      static_cast<std::size_t>(s->current->width) * s->current->height != b.pixels)
    return false;
  // The references it was decoded from (a P picture's forward one is the
  // future reference).
  if (m.header.picture_type == B_TYPE && (s->past != b.past || s->future != b.future)) return false;
  if (m.header.picture_type == P_TYPE && s->future != b.future) return false;
  if (!run.ok || run.first_address != 0 || run.slice.past_mb_address + 1 != mb_count) return false;
  const std::int64_t bit = cursor_bit_position();
  if (bit % 8 != 0 || bit / 8 - b.held_origin != sw.starts[run.first_slice]) return false;
  const std::int64_t word_byte = (bit - bit_cursor.bit_offset) / 8 - b.held_origin;
  if (word_byte % 4 != 0) return false;
  const int cursor_word = static_cast<int>(word_byte / 4);
  std::vector<CheckRecord> refills;
  if (!find_refills(sw, k, k + 1, cursor_word + bit_cursor.words_left, s->capacity, refills))
    return false;
  BatchMember& mm = b.member[k];
  std::swap(s->current->luma, mm.spare.luma);
  std::swap(s->current->cb, mm.spare.cb);
  std::swap(s->current->cr, mm.spare.cr);
  std::swap(s->notes, mm.notes);
  take_slice_state(sw, k, k + 1, s);
  move_cursor(refills, cursor_word, sw.starts[run.end_slice]);
  return true;
}

// Decodes the batch held (its first picture the driver's current one) on
// the workers and takes its first picture; false when that cannot be kept.
bool decode_batch(SliceWorkers& sw, PictureBatch& b, DecoderStream* s) {
  const std::size_t pixels = static_cast<std::size_t>(s->current->width) * s->current->height;
  ensure_member_planes(b, pixels, s->note_count);
  b.next = 1;
  b.finished_base = b.finished;
  b.past = s->past;
  b.future = s->future;
  b.held_origin = (cursor_bit_position() - bit_cursor.bit_offset) / 8;
  b.mb_width = s->mb_width;
  b.mb_height = s->mb_height;
  std::memcpy(b.intra_matrix, s->intra_matrix, 64);
  std::memcpy(b.non_intra_matrix, s->non_intra_matrix, 64);
  if (static_cast<int>(sw.runs.size()) < b.members) sw.runs.resize(static_cast<std::size_t>(b.members));
  sw.run_count = b.members;
  sw.order.resize(static_cast<std::size_t>(b.members));
  for (int k = 0; k < b.members; ++k) {
    make_member_view(b, k, s);
    SliceRun& run = sw.runs[k];
    run.view = &b.member[k].view;
    run.first_slice = b.member[k].first_slice;
    run.end_slice = b.member[k].end_slice;
    run.mb_stop = 0;
    run.first_row = 0;
    sw.order[k] = k;
  }
  plan_windows(sw, bit_cursor.words_left, s->capacity);
  sw.row_reach = -1;
  run_tasks(sw.run_count, decode_run, &sw);
  if (!take_member(sw, b, 0, s)) {
    b.members = 0;
    return false;
  }
  if (b.members == 1) b.members = 0;
  return true;
}

}  // namespace

void note_picture_finished() { ++picture_batch.finished; }

SlicesDecoded decode_picture_slices(DecoderStream* s) {
  SliceWorkers& sw = slice_workers;
  PictureBatch& batch = picture_batch;
  // The next picture of a batch, decoded already (whatever the workers do
  // now).
  if (batch.members > 0) {
    const int k = batch.next++;
    const bool taken = bit_cursor.current_stream == s && take_member(sw, batch, k, s);
    if (!taken || batch.next == batch.members) batch.members = 0;
    if (taken) {
      ++slice_splitting.counts.batched;
      return SLICES_DECODED;
    }
    ++slice_splitting.counts.batch_dropped;
  }
  const int mb_count = s->mb_width * s->mb_height;
  const long picture_pixels = static_cast<long>(mb_count) * MB_PIXELS;
  if (worker_count() < 2 || decoder_input.end_of_data || bit_cursor.current_stream != s ||
      s->capacity < LEAST_CAPACITY_WORDS)
    return SLICES_IN_ORDER;
  // A B picture of one row of slices may begin a batch: held with the
  // pictures after it.
  const bool by_cost = slice_splitting.split_min_pixels == SLICE_SPLIT_BY_COST;
  bool split = true;
  if (!by_cost) {
    if (picture_pixels < slice_splitting.split_min_pixels) return SLICES_IN_ORDER;
  } else {
    split = split_pays(slice_splitting.costs, steady_nanoseconds(), picture_pixels, worker_count(),
                       paced_workers());
  }
  // ISO/IEC 13818-2 pictures (their headers have extensions) are not
  // batched.
  const bool batch_wanted = s->picture_type == B_TYPE && !paced_workers() &&
                            !s->sequence_extension.present &&
                            picture_pixels >= (by_cost ? BATCH_MIN_PIXELS : slice_splitting.split_min_pixels);
  if (!split && !(batch_wanted && slice_splitting.costs.unsplittable)) {
    ++slice_splitting.counts.by_cost;
    return SLICES_IN_ORDER;
  }
  batch.members = 0;
  if (!hold_picture(sw, batch_wanted ? &batch : nullptr)) {
    batch.members = 0;
    note_in_order(slice_splitting.costs);
    return SLICES_IN_ORDER;
  }
  // The picture's own slices (a batch held the next pictures' after them).
  const int slices = batch.members > 0 ? batch.member[0].end_slice
                                       : static_cast<int>(sw.starts.size()) - 1;
  if (!plan_runs(sw, s, slices)) {
    if (by_cost) note_unsplittable(slice_splitting.costs);
    if (!batch_wanted || batch.members < 2) {
      batch.members = 0;
      return SLICES_IN_ORDER;
    }
    if (!decode_batch(sw, batch, s)) {
      ++slice_splitting.counts.batch_dropped;
      return SLICES_IN_ORDER;
    }
    ++slice_splitting.counts.batched;
    return SLICES_DECODED;
  }
  batch.members = 0;
  if (!split) return SLICES_IN_ORDER;
  sw.starts.resize(static_cast<std::size_t>(slices) + 1);
  const int buffer_end = bit_cursor.words_left;
  plan_windows(sw, buffer_end, s->capacity);

  const std::size_t pixels = static_cast<std::size_t>(s->current->width) * s->current->height;
  ensure_planes(sw, pixels, s->note_count);
  PictureBuffer spare = *s->current;
  spare.luma = sw.luma;
  spare.cb = sw.cb;
  spare.cr = sw.cr;
  DecoderStream view = *s;
  view.current = &spare;
  // A picture kept from the workers noted every one of its macroblocks (its
  // addresses run unbroken over the whole picture), so the spare notes need
  // no copy of the stream's.
  view.notes = sw.notes;
  sw.view = &view;
  for (int r = 0; r < sw.run_count; ++r) sw.runs[r].view = &view;
  sw.row_reach = -1;
  if (s->picture_type == B_TYPE && decoder_setup.sink.begin_rows != nullptr &&
      decoder_setup.sink.dither_rows != nullptr) {
    sw.rows_picture = FinishedPicture{sw.luma, sw.cb, sw.cr, s->mb_height * 16, s->mb_width * 16,
                                      s->current->display, s->current->display_size, nullptr,
                                      nullptr, nullptr, false};
    sw.row_reach = decoder_setup.sink.begin_rows(sw.rows_picture);
  }

  run_tasks(sw.run_count, decode_run, &sw);

  std::vector<CheckRecord> refills;
  if (!runs_agree(sw, mb_count) || !find_refills(sw, 0, sw.run_count, buffer_end, s->capacity, refills)) {
    ++slice_splitting.counts.in_order;
    return SLICES_IN_ORDER;
  }
  std::swap(s->current->luma, sw.luma);
  std::swap(s->current->cb, sw.cb);
  std::swap(s->current->cr, sw.cr);
  std::swap(s->notes, sw.notes);
  take_slice_state(sw, 0, sw.run_count, s);
  move_cursor(refills, 0, sw.starts.back());
  ++slice_splitting.counts.split;
  if (sw.row_reach < 0) return SLICES_DECODED;
  for (int r = 0; r < sw.run_count; ++r)
    if (!sw.runs[r].rows_dithered) return SLICES_DECODED;
  // The edge rows between runs, now that both sides are decoded (the planes
  // are the current picture's).
  FinishedPicture& f = sw.rows_picture;
  f.luma = s->current->luma;
  f.cb = s->current->cb;
  f.cr = s->current->cr;
  if (sw.row_reach > 0)
    for (int r = 1; r < sw.run_count; ++r) {
      const int edge = sw.runs[r].first_row * 16;
      decoder_setup.sink.dither_rows(f, edge - sw.row_reach, edge + sw.row_reach);
    }
  ++slice_splitting.counts.rows_dithered;
  return SLICES_DECODED_AND_DITHERED;
}

void release_slice_workers() {
  SliceWorkers& sw = slice_workers;
  free_held(sw);
  free_batch(picture_batch);
  sw = SliceWorkers{};
  slice_splitting.costs = SplitCosts{};
}
