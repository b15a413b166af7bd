#include "decoder/stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder/picture_sink.h"

// Module state.
// Per thread: the active bit cursor (saved into / loaded from the stream
// record by decoder/bit_buffer.h).
constinit thread_local BitCursor bit_cursor = {0, nullptr, 0, 0, nullptr, nullptr};
// Per process: how the decoder ends the process.
static void default_decoder_fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(-1);
}
static void default_read_error(int) { std::exit(1); }
DecoderSetup decoder_setup = {{}, {default_decoder_fatal, default_read_error}, {nullptr, nullptr, nullptr}};

void decoder_fail(const char* message) {
  decoder_setup.exits.fatal(message);
  std::exit(-1);  // a hook that returns still ends the program
}

// A request for 0 bytes becomes 1, because malloc(0) may return null, which would be taken for
// exhausted memory.
void* decoder_malloc(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (p == nullptr) decoder_fail("Out of memory.");
  return p;
}
void* decoder_calloc(std::size_t bytes) {
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (p == nullptr) decoder_fail("Out of memory.");
  return p;
}
void* decoder_realloc(void* block, std::size_t bytes) {
  // With size 0, realloc may free the block and return null, so at least 1 byte is requested.
  // Overwriting nothing on failure is unnecessary, as decoder_fail does not return.
  void* p = std::realloc(block, bytes ? bytes : 1);
  if (p == nullptr) decoder_fail("Out of memory.");
  return p;
}

void free_byte_block(ByteBlock* block) {
  if (block == nullptr) return;
  std::free(block->bytes);
  std::free(block);
}

DecoderStream* create_stream(int size) {
  if (size <= 3) return nullptr;
  // Rounds up to whole 32-bit words. The test below needs at least 4 of them, so the smallest
  // accepted size is 13 bytes.
  const int words = (size + 3) / 4;
  // A refill keeps up to two unread words and needs room for one more word
  // of data after them.
  if (words - 1 < 3) return nullptr;
  auto* stream = static_cast<DecoderStream*>(decoder_calloc(sizeof(DecoderStream)));
  // calloc leaves the eight data blocks, the pictures and the ring none.
  std::memcpy(stream->intra_matrix, default_intra_matrix, 64);
  std::memset(stream->non_intra_matrix, DEFAULT_NON_INTRA_VALUE, 64);
  // For size 84000 this gives 21000 + 128 = 21128 words allocated, while capacity is 20999. The
  // zeroed tail stays outside capacity.
  const std::size_t allocated = static_cast<std::size_t>(words) + BUFFER_SLACK_WORDS;
  stream->buf_start =
      static_cast<std::uint32_t*>(decoder_calloc(allocated * sizeof(std::uint32_t)));
  stream->capacity = words - 1;
  stream->bit_offset = 0;
  stream->words_left = 0;
  stream->word_ptr = stream->buf_start;
  return stream;
}

void destroy_stream(DecoderStream* stream) {
  if (stream == nullptr) return;
  ByteBlock** blocks[] = {&stream->seq_ext_data,     &stream->seq_user_data,
                          &stream->gop_ext_data,     &stream->gop_user_data,
                          &stream->picture_extra,    &stream->picture_ext_data,
                          &stream->picture_user_data, &stream->slice.slice_extra};
  for (ByteBlock** b : blocks) {
    free_byte_block(*b);
    *b = nullptr;
  }
  std::free(stream->buf_start);
  std::free(stream->notes);
  for (PictureBuffer*& p : stream->ring) {
    if (p != nullptr) destroy_picture(p);
    p = nullptr;
  }
  if (bit_cursor.current_stream == stream) bit_cursor.current_stream = nullptr;
  std::free(stream);
}

void renew_macroblock_notes(DecoderStream* stream) {
  const int count = stream->mb_width * stream->mb_height;
  if (count != stream->note_count) {
    std::free(stream->notes);
    stream->notes = static_cast<MacroblockNote*>(
        decoder_calloc(static_cast<std::size_t>(count) * sizeof(MacroblockNote)));
    stream->note_count = count;
  }
  set_macroblock_notes(stream, MB_NOTE_MADE);
}

void set_macroblock_notes(DecoderStream* stream, MacroblockNoteKind kind) {
  for (int a = 0; a < stream->note_count; ++a) stream->notes[a] = MacroblockNote{kind, 0, 0, 0};
}


static std::size_t display_bytes(const PictureBuffer* picture) {
  const std::size_t pixels =
      static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  const DisplayBufferAllocator& a = decoder_setup.display_buffers;
  return pixels * (a.bytes_per_pixel ? a.bytes_per_pixel() : 1);
}

static void release_display_buffer(PictureBuffer* picture) {
  if (!decoder_setup.display_buffers.release ||
      !decoder_setup.display_buffers.release(picture->display, picture->display_size))
    std::free(picture->display);
  picture->display = nullptr;
}

static void allocate_display_buffer(PictureBuffer* picture) {
  picture->display_size = display_bytes(picture);
  if (decoder_setup.display_buffers.allocate)
    picture->display = decoder_setup.display_buffers.allocate(picture->display_size);
  if (picture->display == nullptr)
    picture->display = static_cast<std::uint8_t*>(decoder_calloc(picture->display_size));
}

PictureBuffer* create_picture(int width, int height) {
  auto* picture = static_cast<PictureBuffer*>(decoder_calloc(sizeof(PictureBuffer)));
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  picture->width = width;
  picture->height = height;
  allocate_display_buffer(picture);
  picture->luma = static_cast<std::uint8_t*>(decoder_calloc(pixels));
  // A quarter of the luma size for each chroma plane: 352 x 240 gives 84480 luma bytes and 21120
  // each for cb and cr.
  picture->cb = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
  picture->cr = static_cast<std::uint8_t*>(decoder_calloc(pixels / 4));
  picture->lock = 0;
  return picture;
}

void fit_display_buffers(DecoderStream* stream) {
  settle_display(nullptr);
  for (PictureBuffer* p : stream->ring) {
    if (p == nullptr || p->display_size >= display_bytes(p)) continue;
    release_display_buffer(p);
    allocate_display_buffer(p);
  }
}

void destroy_picture(PictureBuffer* picture) {
  if (picture == nullptr) return;
  // Must come before the release, so that a dither into this buffer has ended before its memory
  // goes.
  settle_display(picture->display);
  release_display_buffer(picture);
  std::free(picture->luma);
  std::free(picture->cb);
  std::free(picture->cr);
  std::free(picture);
}

void update_references(DecoderStream* stream, ReferenceOp op) {
  if (op == REF_RESET) {
    // The mask drops both reference bits and keeps the shown bit: a lock of 12 (future and shown)
    // becomes 8.
    for (PictureBuffer* p : stream->ring)
      if (p != nullptr) p->lock &= LOCK_SHOWN;
    stream->past = nullptr;
    stream->future = nullptr;
    return;
  }
  if (op != REF_PICTURE_FINISHED) return;
  if (stream->picture_type != I_TYPE && stream->picture_type != P_TYPE) return;
  if (stream->current == nullptr) return;
  if (stream->future == nullptr) {
    // The first reference picture after a reset is shown at once.
    stream->future = stream->current;
    stream->future->lock |= LOCK_FUTURE;
    return;
  }
  // With A as past and B as future, finishing C takes the past bit from A, turns B's future bit
  // into past, gives C the future bit and leaves B as current. The old past must be unlocked
  // before the pointer is overwritten, or A would stay locked.
  if (stream->past != nullptr) stream->past->lock &= ~LOCK_PAST;
  stream->past = stream->future;
  stream->past->lock &= ~LOCK_FUTURE;
  stream->past->lock |= LOCK_PAST;
  stream->future = stream->current;
  stream->future->lock |= LOCK_FUTURE;
  // The previous reference is next in display order.
  stream->current = stream->past;
}

PictureBuffer* free_ring_picture(DecoderStream* stream) {
  // The picture is returned still unlocked, so a second call returns the same one until a lock bit
  // is set on it.
  for (PictureBuffer* p : stream->ring)
    if (p != nullptr && p->lock == 0) {
      // Its planes are decoded into: a dither of its last picture ends first.
      settle_display(p->display);
      return p;
    }
  std::perror("Fatal error. Ring buffer full.");
  std::exit(1);
}
