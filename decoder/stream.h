// The decoder's records: the stream record `DecoderStream`, the picture
// records `PictureBuffer`, and the clipping table every reconstructed sample
// is stored through.
//
// One `DecoderStream` per open stream holds everything the decoder knows: the
// sequence, group, picture, slice, macroblock and block state the parsers fill
// in, the word buffer with the saved bit cursor (decoder/bit_buffer.h), and the
// five-picture ring. At any time at most two ring pictures are locked as
// reference pictures (past and future), one more as the picture shown last
// (it stays on screen, and a change of dither mode dithers it again), and one
// is the picture being decoded (current). The player (and decode_frames) creates the stream with
// STREAM_BUFFER_BYTES, then the five pictures of mb_width*16 by mb_height*16,
// and destroys the stream at exit.
//
// Allocation failures never return: they end the program through
// `decoder_setup.exits.fatal` (below), which the program points at its own exit path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/picture_sink.h"
#include "decoder/slice_state.h"

// The buffer size the player asks for: 21000 words, 20999 of them filled by a
// refill (one word is kept for the end-of-data padding).
constexpr int STREAM_BUFFER_BYTES = 84000;

// Words allocated beyond `capacity` + 1 and kept zero: the block decoder reads a
// whole block after a single check of `words_left`, so a damaged block near
// the end of data may run a little past the valid words; it then reads these
// instead of memory outside the buffer.
constexpr int BUFFER_SLACK_WORDS = 128;

constexpr int RING_SIZE = 5;

// PictureBuffer::lock bits.
constexpr int LOCK_PAST = 2;
constexpr int LOCK_FUTURE = 4;
constexpr int LOCK_SHOWN = 8;  // the picture shown last; kept by REF_RESET

// picture_coding_type (ISO/IEC 11172-2, 2.4.3.4).
enum PictureType : int {
  I_TYPE = 1,
  P_TYPE = 2,
  B_TYPE = 3,
  D_TYPE = 4,
};

// update_references operations.
enum ReferenceOp : int {
  REF_RESET = 0,
  REF_PICTURE_FINISHED = 6,
};

// Clipping table: entries for -384..639, each clamped to 0..255.
constexpr int CLIP_LOW = -384;
constexpr int CLIP_HIGH = 639;
constexpr int CLIP_TABLE_SIZE = CLIP_HIGH - CLIP_LOW + 1;  // 1024
static_assert(CLIP_TABLE_SIZE == 1024);
inline constexpr auto clip_table_storage = [] {
  std::array<std::uint8_t, CLIP_TABLE_SIZE> table{};
  for (int v = CLIP_LOW; v <= CLIP_HIGH; ++v)
    table[v - CLIP_LOW] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  return table;
}();
// clip_table[v] for v in -384..639 is v clamped to 0..255.
inline const std::uint8_t* const clip_table = clip_table_storage.data() - CLIP_LOW;

// Zigzag scan order (ISO/IEC 11172-2, 2.4.4.1): scan index i ->
// row-major position (row * 8 + column, row = vertical frequency).
inline constexpr std::uint8_t zigzag_row_major[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Alternate scan order (ISO/IEC 13818-2 7.3, Figure 7-3, alternate_scan 1):
// scan index i -> row-major position.
inline constexpr std::uint8_t alternate_row_major[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// quantiser_scale by quantiser_scale_code (ISO/IEC 13818-2 7.4.2.2, Table
// 7-6): [q_scale_type][code]; code 0 is forbidden.
inline constexpr std::uint8_t quantiser_scale_table[2][32] = {
    {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
     32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62},
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22,
     24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112}};

// Default intra quantiser matrix of ISO/IEC 11172-2 (2.4.3.2), row-major.
inline constexpr std::uint8_t default_intra_matrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83};
constexpr std::uint8_t DEFAULT_NON_INTRA_VALUE = 16;

// A block of extension, user or extra-information bytes as collected from the
// stream (decoder/bit_buffer.h). `bytes` is nullptr when size is 0. Owned by
// the stream record; replaced blocks are freed with free_byte_block.
struct ByteBlock {
  std::size_t size;
  std::uint8_t* bytes;
};
void free_byte_block(ByteBlock* block);

// What the macroblock layer did to one macroblock since the last picture was
// handed to the picture sink (decoder/picture_sink.h), which reads the notes
// with the finished picture: a display may copy the shown pixels of a
// one-way prediction without coded blocks instead of converting its planes
// again.
enum MacroblockNoteKind : std::uint8_t {
  MB_NOTE_UNTOUCHED = 0,  // not decoded since (a damaged or cut picture)
  MB_NOTE_MADE,           // made anew: intra, coded blocks or two references
  MB_NOTE_PREDICTED,      // the pixels of one reference moved by a vector
};
struct MacroblockNote {
  std::uint8_t kind;      // MacroblockNoteKind
  std::uint8_t backward;  // MB_NOTE_PREDICTED: from the backward reference
  std::int16_t right;     // MB_NOTE_PREDICTED: the vector in half pixels
  std::int16_t down;      //   (ISO/IEC 11172-2, 2.4.4.2; full-pel doubled)
};

struct PictureBuffer {
  std::uint8_t* luma;     // width x height, stride width
  std::uint8_t* cb;       // (width/2) x (height/2): block 4 of each macroblock
  std::uint8_t* cr;       // (width/2) x (height/2): block 5 of each macroblock
  std::uint8_t* display;  // dither output (4 bytes per pixel for 2x2 and colour)
  int lock;               // LOCK_PAST | LOCK_FUTURE | LOCK_SHOWN bits; 0 = free
  int time_stamp;         // as given to decode_step; unused by the decoder
  // Size given at creation (planes cover whole macroblocks in the player).
  int width;
  int height;
  std::size_t display_size;  // bytes in `display`
};

// ISO/IEC 13818-2 sequence level: the sequence extension (6.2.2.3, 6.3.5)
// and the sequence display extension (6.2.2.4, 6.3.6). All zero for an
// MPEG-1 stream.
struct SequenceExtension {
  int present;                 // the sequence header is followed by one
  int profile_and_level;       // 8 bits: escape bit, profile (3), level (4)
  int progressive_sequence;
  int chroma_format;           // CHROMA_420, CHROMA_422, CHROMA_444
  int horizontal_size_extension;  // 2 bits: bits 13..12 of the width
  int vertical_size_extension;
  int bit_rate_extension;      // 12 bits: bits 29..18 of the bit rate
  int vbv_buffer_size_extension;  // 8 bits
  int low_delay;
  int frame_rate_extension_n;  // 2 bits: rate x (n + 1) / (d + 1)
  int frame_rate_extension_d;  // 5 bits
  // Sequence display extension (display_present 0: none yet).
  int display_present;
  int video_format;
  int colour_description;       // 1: the three codes below were sent
  int colour_primaries;
  int transfer_characteristics;
  int matrix_coefficients;
  int display_horizontal_size;  // 14 bits
  int display_vertical_size;
  // A sequence scalable extension was met (6.2.2.5): not decodable here.
  int scalable;
};

// chroma_format (Table 6-5).
enum ChromaFormat : int { CHROMA_420 = 1, CHROMA_422 = 2, CHROMA_444 = 3 };
// picture_structure (Table 6-14).
enum PictureStructure : int { TOP_FIELD = 1, BOTTOM_FIELD = 2, FRAME_PICTURE = 3 };

// ISO/IEC 13818-2 picture level: the picture coding extension (6.2.3.1,
// 6.3.10), read anew for every picture; present 0 for MPEG-1.
struct PictureCodingExtension {
  int present;
  int f_code[2][2];  // [forward 0 / backward 1][horizontal 0 / vertical 1]
  int intra_dc_precision;  // 0..3: 8..11 bits
  int picture_structure;   // PictureStructure
  int top_field_first;
  int frame_pred_frame_dct;
  int concealment_motion_vectors;
  int q_scale_type;
  int intra_vlc_format;
  int alternate_scan;
  int repeat_first_field;
  int chroma_420_type;
  int progressive_frame;
  // A picture spatial or temporal scalable extension was met with this
  // picture (6.2.3.5, 6.2.3.6): not decodable here.
  int scalable;
};

struct DecoderStream {
  // Sequence level (sequence header).
  std::uint32_t horizontal_size;  // 12 bits; 0 until the first sequence header
  std::uint32_t vertical_size;    // 12 bits
  int mb_height;                  // (vertical_size + 15) / 16
  int mb_width;                   // (horizontal_size + 15) / 16
  std::uint8_t aspect_ratio;      // 4-bit code
  std::uint8_t picture_rate;      // 4-bit code
  std::uint32_t bit_rate;         // 18 bits
  std::uint32_t vbv_buffer_size;  // 10 bits
  int constrained;                // 0 or 1
  std::uint8_t intra_matrix[64];      // row-major, row = vertical frequency
  std::uint8_t non_intra_matrix[64];  // row-major
  ByteBlock* seq_ext_data;
  ByteBlock* seq_user_data;
  // ISO/IEC 13818-2: the sequence extensions (sequence_extension.present
  // makes the stream MPEG-2 video).
  SequenceExtension sequence_extension;

  // Group level (group of pictures header).
  int drop_frame;
  int tc_hours;
  int tc_minutes;
  int tc_seconds;
  int tc_pictures;
  int closed_gop;
  int broken_link;
  ByteBlock* gop_ext_data;
  ByteBlock* gop_user_data;

  // Picture level (picture header).
  std::int64_t picture_offset;  // file offset of the picture start code
  int temporal_ref;
  int picture_type;  // PictureType
  int vbv_delay;
  int full_pel_forward;
  int forward_r_size;  // forward_f_code - 1
  int forward_f;       // 1 << forward_r_size
  int full_pel_backward;
  int backward_r_size;
  int backward_f;
  ByteBlock* picture_extra;
  ByteBlock* picture_ext_data;
  ByteBlock* picture_user_data;
  PictureCodingExtension picture_coding;  // ISO/IEC 13818-2 pictures

  // Slice, macroblock and block level: the slice state the picture driver
  // decodes with (decoder/slice_state.h).
  SliceState slice;

  // Word buffer and saved bit cursor (decoder/bit_buffer.h).
  std::uint32_t bit_offset;
  std::uint32_t* word_ptr;
  int words_left;
  std::uint32_t* buf_start;  // capacity + 1 + BUFFER_SLACK_WORDS words
  int capacity;              // words a refill may fill

  // Per sequence: one note per macroblock (mb_width * mb_height, row-major),
  // written by the macroblock layer and handed over with each finished
  // picture (decoder/picture_sink.h), then cleared.
  MacroblockNote* notes;
  int note_count;

  // Pictures.
  PictureBuffer* past;
  PictureBuffer* future;
  PictureBuffer* current;
  PictureBuffer* shown;  // the picture shown last (LOCK_SHOWN); null before any
  PictureBuffer* ring[RING_SIZE];
};

// The active bit cursor, one per thread (one active stream at a time on
// each): the primitives of decoder/bit_buffer.h read through it, load_cursor
// and save_cursor move it between the stream records. A thread that decodes
// a slice with a SliceState of its own (decoder/slice_state.h) has its own
// cursor too; constinit keeps the access a plain thread-pointer load.
struct CheckLog;
struct BitCursor {
  int bit_offset;             // 0..31: bits of the current word consumed
  std::uint32_t* word_ptr;    // current word
  int words_left;             // words from the current one to the end of data
  std::uint32_t cur_bits;     // *word_ptr << bit_offset
  DecoderStream* current_stream;
  // A slice worker's cursor over a picture's held words (no current stream):
  // where its checks of the buffer go (decoder/slice_workers.h); else null.
  CheckLog* check_log;
};
extern constinit thread_local BitCursor bit_cursor;

// How the decoder ends the process (a program points them at its own exit
// path at start-up; neither may return).
struct DecoderExits {
  // An environment fault: the default prints "<message>\n" to standard error
  // and exits with status -1.
  void (*fatal)(const char* message);
  // A read error of the input, with the errno of the failing read (0 when
  // the source did not say): the default exits with status 1 without a
  // message.
  void (*read_error)(int error);
};
// Ends the program through decoder_setup.exits.fatal (used by every decoder
// allocation).
[[noreturn]] void decoder_fail(const char* message);
// malloc / calloc / realloc that never return nullptr (decoder_fail instead).
void* decoder_malloc(std::size_t bytes);
void* decoder_calloc(std::size_t bytes);
void* decoder_realloc(void* block, std::size_t bytes);

// A zeroed stream with a word buffer of (size + 3) / 4 words, the default
// matrices, no data blocks and no pictures; nullptr when size <= 3 (or too
// small to hold a refill and its two padding words).
DecoderStream* create_stream(int size);
// Frees the data blocks that are present, the buffer, the ring pictures and
// the record. Also makes the bit cursor forget the stream if it was current.
void destroy_stream(DecoderStream* stream);

inline MacroblockNote predicted_note(int backward, int right, int down) {
  return MacroblockNote{MB_NOTE_PREDICTED, static_cast<std::uint8_t>(backward),
                        static_cast<std::int16_t>(right), static_cast<std::int16_t>(down)};
}
// Records `note` for macroblock `address` (nothing outside the notes).
inline void note_macroblock(DecoderStream* stream, int address, MacroblockNote note) {
  if (static_cast<unsigned>(address) < static_cast<unsigned>(stream->note_count))
    stream->notes[address] = note;
}
// At a sequence header: notes for mb_width * mb_height macroblocks, each
// MB_NOTE_MADE (no picture before the header says anything about them).
void renew_macroblock_notes(DecoderStream* stream);
// Every note `kind` (MB_NOTE_UNTOUCHED after a hand-over; MB_NOTE_MADE when
// the pictures are dithered again whole).
void set_macroblock_notes(DecoderStream* stream, MacroblockNoteKind kind);

// A picture of width x height (display buffer sized by the display's
// allocator below), lock 0.
PictureBuffer* create_picture(int width, int height);
void destroy_picture(PictureBuffer* picture);
// Gives every ring picture a display buffer as large as the allocator asks
// for now (after a change to a mode of 4 bytes per pixel); a buffer that is
// replaced loses its contents.
void fit_display_buffers(DecoderStream* stream);

// How create_picture gets display buffers: set by the program once, before
// it creates pictures, from the display it shows them with. `bytes_per_pixel`
// says how large a buffer the display writes now (null: one byte per pixel).
// `allocate` returns `bytes` zeroed bytes, or null for a heap buffer (the
// player: memory shared with the X server); `release` takes back what
// `allocate` gave and answers false for a heap buffer, which destroy_picture
// then frees. Either may be null (the heap).
struct DisplayBufferAllocator {
  std::size_t (*bytes_per_pixel)();
  std::uint8_t* (*allocate)(std::size_t bytes);
  bool (*release)(std::uint8_t* buffer, std::size_t bytes);
};

// What the program gives the decoder once, before its first run, and keeps
// for the process (read only afterwards, on any thread): whoever shows the
// pictures, how the decoder ends the process and how pictures get their
// display buffers.
struct DecoderSetup {
  PictureSink sink;
  DecoderExits exits;
  DisplayBufferAllocator display_buffers;
};
extern DecoderSetup decoder_setup;

// The sink's settle, where it has one.
inline void settle_display(const unsigned char* display) {
  if (decoder_setup.sink.settle != nullptr) decoder_setup.sink.settle(display);
}

// op REF_RESET: unlock the references, forget past and future (the picture
// shown last stays locked: it is still on screen).
// op REF_PICTURE_FINISHED: the reference rotation after an I or P picture
// (nothing for B and D); afterwards `current` is the picture to show next.
void update_references(DecoderStream* stream, ReferenceOp op);

// The first ring picture (index order) whose lock is 0. None free: reports
// "Fatal error. Ring buffer full." through perror and exits with status 1.
PictureBuffer* free_ring_picture(DecoderStream* stream);

