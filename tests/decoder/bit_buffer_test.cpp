// The bit reader: reads across word boundaries and refills, end of data,
// start-code search, data-block collection, read errors.
#include <gtest/gtest.h>

#include <random>

#include "stream_harness.h"
#include "tests/support/bit_writer.h"

namespace {

// Random fields of random widths read back with the same widths, through
// buffers of several sizes (16 bytes: a refill every few fields) and a mix of
// peek, get and skip.
TEST(BitReader, FieldsOfEveryWidthReadBackAcrossWordsAndRefills) {
  std::mt19937 rng(7);
  struct Field {
    std::uint32_t value;
    int width;
  };
  std::vector<Field> fields;
  BitWriter w;
  for (int i = 0; i < 3000; ++i) {
    const int width = 1 + static_cast<int>(rng() % 32);
    const std::uint32_t value = width == 32 ? rng() : rng() & ((1u << width) - 1);
    fields.push_back({value, width});
    w.bits(value, width);
  }
  const std::vector<std::uint8_t> data = w.finish();
  for (int buffer : {16, 20, 64, 1000, STREAM_BUFFER_BYTES}) {
    SCOPED_TRACE(buffer);
    StreamHarness h(data, buffer);
    std::int64_t bits = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      ASSERT_EQ(cursor_bit_position(), bits);
      ASSERT_EQ(peek_bits(f.width), f.value) << "field " << i;
      switch (i % 3) {
        case 0: ASSERT_EQ(get_bits(f.width), f.value); break;
        case 1: skip_bits(f.width); break;
        default:
          for (int b = f.width - 1; b >= 0; --b) ASSERT_EQ(get_bit(), (f.value >> b) & 1u);
      }
      bits += f.width;
    }
  }
}

TEST(BitReader, ThirtyTwoBitPeekIsTheWordAtOffsetZeroAndJoinsWordsOtherwise) {
  StreamHarness h({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44});
  EXPECT_EQ(peek_bits(32), 0x12345678u);
  skip_bits(4);
  EXPECT_EQ(peek_bits(32), 0x23456789u);
  skip_bits(28);
  EXPECT_EQ(peek_bits(32), 0x9ABCDEF0u);
  skip_word();
  EXPECT_EQ(get_bits(32), 0x11223344u);
}

// Data that ends mid-word reads as if padded with zero bytes, then a zero
// word and a sequence end code follow, as if the stream carried one.
TEST(BitReader, EndOfDataReadsAsZeroPaddingThenSequenceEnd) {
  for (std::size_t length = 0; length < 9; ++length) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> data(length, 0xFF);
    StreamHarness h(data, 16);
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(get_bits(8), 0xFFu);
    const std::size_t padding = (4 - length % 4) % 4;
    for (std::size_t i = 0; i < padding; ++i) ASSERT_EQ(get_bits(8), 0u);
    EXPECT_EQ(get_bits(32), 0u);
    EXPECT_EQ(peek_bits(32), SEQ_END_CODE);
    // The code stays there for every later look, and a search finds it.
    EXPECT_EQ(seek_start_code(), START_CODE_FOUND);
    EXPECT_EQ(peek_bits(32), SEQ_END_CODE);
    EXPECT_EQ(decoder_input.end_of_data, 1);
  }
}

// A start code after every amount of zero stuffing, at every byte alignment,
// through a 16-byte buffer so that prefixes straddle words and refills: the
// cursor stops on the first of the three prefix bytes.
TEST(BitReader, SeekStartCodeStopsOnTheFirstPrefixByte) {
  for (int lead = 0; lead < 9; ++lead) {
    for (int stuffing = 0; stuffing < 6; ++stuffing) {
      SCOPED_TRACE(testing::Message() << "lead " << lead << " stuffing " << stuffing);
      BitWriter w;
      for (int i = 0; i < lead; ++i) w.byte(0x5A);
      w.bits(0x7, 3);  // a few bits so the search starts mid-byte
      w.align();
      for (int i = 0; i < stuffing; ++i) w.byte(0);
      // With stuffing, the prefix found is the last two zero bytes and the 01.
      const auto prefix = static_cast<std::int64_t>(w.bytes().size());
      w.start_code(0xB8).byte(0x80);
      StreamHarness h(w.finish(), 16);
      for (int i = 0; i < lead; ++i) skip_bits(8);
      skip_bits(1);
      ASSERT_EQ(seek_start_code(), START_CODE_FOUND);
      EXPECT_EQ(cursor_bit_position(), prefix * 8);
      EXPECT_EQ(peek_bits(32), GOP_START_CODE);
    }
  }
}

TEST(BitReader, HeaderDataIsCollectedUpToTheNextPrefix) {
  struct Case {
    std::size_t length;
  } cases[] = {{0}, {1}, {1023}, {1024}, {3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    BitWriter w;
    w.start_code(0xB2);
    for (std::size_t i = 0; i < c.length; ++i) w.byte(static_cast<std::uint8_t>(1 + i % 200));
    w.start_code(0x00);
    StreamHarness h(w.finish(), 64);
    skip_word();
    ByteBlock* block = read_header_data();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->size, c.length);
    for (std::size_t i = 0; i < c.length; ++i) ASSERT_EQ(block->bytes[i], 1 + i % 200);
    EXPECT_EQ(peek_bits(32), PICTURE_START_CODE);
    free_byte_block(block);
  }
}

TEST(BitReader, ExtraBytesFollowFlagBits) {
  {
    BitWriter w;
    w.bit(0).bits(0x55, 8);
    StreamHarness h(w.finish());
    EXPECT_EQ(read_extra_bytes(), nullptr);
    EXPECT_EQ(cursor_bit_position(), 1);
  }
  {
    BitWriter w;
    w.bit(1).byte(0xA1).bit(1).byte(0x00).bit(1).byte(0xFF).bit(0).bits(0x3, 2);
    StreamHarness h(w.finish());
    ByteBlock* block = read_extra_bytes();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->size, 3u);
    EXPECT_EQ(block->bytes[0], 0xA1);
    EXPECT_EQ(block->bytes[1], 0x00);
    EXPECT_EQ(block->bytes[2], 0xFF);
    EXPECT_EQ(get_bits(2), 0x3u);
    free_byte_block(block);
  }
}

TEST(BitReader, CursorSurvivesSaveAndLoad) {
  StreamHarness h({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB});
  skip_bits(13);
  save_cursor(h.stream);
  bit_cursor = BitCursor{0, nullptr, 0, 0, nullptr, nullptr};
  load_cursor(h.stream);
  EXPECT_EQ(bit_cursor.current_stream, h.stream);
  EXPECT_EQ(get_bits(19), 0xDEADBEEFu & 0x7FFFFu);
  EXPECT_EQ(get_bits(16), 0x0123u);
}

TEST(BitReader, NoCurrentStreamIsNoMatch) {
  StreamHarness h({0, 0, 1, 0xB3});
  bit_cursor.current_stream = nullptr;
  EXPECT_EQ(bits_match(32, SEQ_START_CODE), BITS_NO_STREAM);
  EXPECT_EQ(seek_start_code(), NO_STREAM);
  load_cursor(h.stream);
  EXPECT_EQ(bits_match(32, SEQ_START_CODE), BITS_MATCH);
  EXPECT_EQ(bits_match(24, 0x000002), BITS_DIFFER);
}

// A read error ends the program with status 1, silently.
TEST(BitReaderDeathTest, ReadErrorExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        std::FILE* dir = std::fopen("/", "rb");  // reading a directory fails
        if (dir == nullptr) std::exit(99);
        static FileInput input(dir);
        DecoderStream* s = open_decoder_run(&input, 64);
        load_cursor(s);
        (void)peek_bits(8);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^$");
}

}  // namespace
