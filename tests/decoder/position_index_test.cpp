// The picture position index: recording while playing, fast reverse and fast
// forward by seeking, backward scans beyond the recorded history, restarts,
// the ring wrap, and input that cannot seek.
//
// The index works on headers only, so these tests pass pictures the way the
// picture driver does (picture header, then its slices) without decoding
// macroblocks; tests/decoder/jump_decode_test.cpp checks the pictures
// decoded after a jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "long_streams.h"
#include "stream_builder.h"
#include "stream_harness.h"

namespace {

// The stream position of the forward reader, as a file offset.
std::int64_t reader_offset(DecoderStream* s) {
  load_cursor(s);
  return cursor_bit_position() / 8;
}

class PositionIndex : public testing::Test {
 protected:
  std::unique_ptr<StreamHarness> h;
  std::vector<PictureAt> pictures;  // ground truth, stream order
  std::vector<int> intra;           // stream-order numbers of the I pictures

  void open(std::vector<std::uint8_t> bytes, int buffer = STREAM_BUFFER_BYTES) {
    pictures = pictures_of(bytes);
    intra.clear();
    for (std::size_t k = 0; k < pictures.size(); ++k)
      if (pictures[k].type == 1) intra.push_back(static_cast<int>(k));
    h.reset();  // the old input closes before the new one opens
    h = std::make_unique<StreamHarness>(std::move(bytes), buffer);
    ASSERT_EQ(check_stream_start(h->stream), 1);
    h->create_ring();
  }
  void open_long(bool closed, bool strip_sequence_headers = false, bool open_first = false) {
    const std::string path = long_stream(closed);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the long stream";
    std::vector<std::uint8_t> bytes = read_file(path);
    if (strip_sequence_headers) bytes = without_repeated_sequence_headers(bytes);
    if (open_first) open_first_group(bytes);
    open(std::move(bytes));
  }
  DecoderStream* s() { return h->stream; }

  // The player's start: the first picture counted from the start, then playing
  // until position_index.picture_number reaches `number`.
  void play_to(int number) {
    if (position_index.picture_number == 0) {
      pass_direction = INDEX_FROM_START;
      ASSERT_EQ(pass_picture(s()), 1);
    }
    pass_direction = INDEX_FORWARD;
    while (position_index.picture_number < number) ASSERT_EQ(pass_picture(s()), 1);
  }
  // Picture number (1-based stream order) of the picture at `offset`.
  int number_at(std::int64_t offset) const {
    for (std::size_t k = 0; k < pictures.size(); ++k)
      if (pictures[k].offset == offset) return static_cast<int>(k) + 1;
    return -1000;
  }
  // The current entry is the I picture with this stream-order number.
  void expect_entry_is_picture(int e, int k) {
    EXPECT_EQ(position_index.index_table[e].offset, pictures[k].offset) << "entry " << e;
    EXPECT_EQ(position_index.index_table[e].picture, k + 1) << "entry " << e;
  }
};

// Playing from the start records every I picture of a closed-group stream at
// the exact offset of its start code, with the number it was played as.
TEST_F(PositionIndex, PlayingRecordsEveryIntraPictureOfClosedGroups) {
  open_long(true);
  ASSERT_GT(intra.size(), 100u);
  play_to(200);
  const int recorded = static_cast<int>(std::count_if(intra.begin(), intra.end(),
                                                      [](int k) { return k + 1 <= 200; }));
  EXPECT_EQ(position_index.index_cursor, recorded - 1);
  EXPECT_EQ(position_index.entries_behind, recorded - 1);
  EXPECT_EQ(position_index.entries_ahead, 0);
  for (int e = 0; e < recorded; ++e) expect_entry_is_picture(e, intra[e]);
  EXPECT_EQ(position_index.index_table[recorded].offset, 0);
}

// After playing to picture 200: each fast-reverse step lands on the previous
// recorded I picture with the number it had when first played; fast forward
// then walks the recorded entries again without recording, and records anew
// only past them.
TEST_F(PositionIndex, FastReverseThenFastForwardOverTheRecordedEntries) {
  open_long(true);
  play_to(200);
  const int last = position_index.index_cursor;
  std::vector<IndexEntry> snapshot(position_index.index_table, position_index.index_table + INDEX_SIZE);

  pass_direction = INDEX_BACKWARD;
  int changed = 1;
  for (int e = last - 1; e >= last - 6; --e) {
    ASSERT_EQ(step_backward(0, s(), changed), INDEX_MOVED);
    changed = 0;
    EXPECT_EQ(reader_offset(s()), pictures[intra[e]].offset);
    ASSERT_EQ(pass_picture(s()), 1);
    EXPECT_EQ(position_index.index_cursor, e);
    EXPECT_EQ(position_index.picture_number, intra[e] + 1);
    expect_entry_is_picture(e, intra[e]);
  }
  EXPECT_EQ(position_index.entries_ahead, 6);

  pass_direction = INDEX_FORWARD;
  for (int e = last - 5; e <= last; ++e) {
    ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
    EXPECT_EQ(reader_offset(s()), pictures[intra[e]].offset);
    ASSERT_EQ(pass_picture(s()), 1);
    EXPECT_EQ(position_index.index_cursor, e);
    EXPECT_EQ(position_index.picture_number, intra[e] + 1);
    EXPECT_EQ(position_index.entries_ahead, last - e);
  }
  EXPECT_EQ(std::memcmp(snapshot.data(), position_index.index_table, INDEX_SIZE * sizeof(IndexEntry)), 0);
  // Nothing ahead: the next step scans forward and records the next I picture.
  ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
  EXPECT_EQ(position_index.index_cursor, last + 1);
  expect_entry_is_picture(last + 1, intra[last + 1]);
  EXPECT_EQ(position_index.picture_number, intra[last + 1] + 1);
}

// A seek by time: the recorded entry at or before a picture number, and a
// jump to it from anywhere in the recorded range (back and forth) that
// leaves the cursor on it once its picture is passed, the table as it was,
// and the steps of fast motion going on from there to its neighbours.
TEST_F(PositionIndex, JumpsToAnyRecordedEntry) {
  open_long(true);
  play_to(200);
  const int last = position_index.index_cursor;
  const int recorded = position_index.entries_behind;
  std::vector<IndexEntry> snapshot(position_index.index_table, position_index.index_table + INDEX_SIZE);
  EXPECT_EQ(entry_at_or_before(0), 0);
  EXPECT_EQ(entry_at_or_before(intra[1]), 0);  // before entry 1's picture: the start
  EXPECT_EQ(entry_at_or_before(1000000), last);
  for (int e : {3, last - 2, 1, last, 7, 2}) {
    SCOPED_TRACE(e);
    // A picture number between entry e's and the next one's finds e.
    EXPECT_EQ(entry_at_or_before(intra[e] + 1), e);
    EXPECT_EQ(entry_at_or_before(intra[e] + 2), e);
    pass_direction = INDEX_FORWARD;
    ASSERT_EQ(seek_to_recorded_entry(s(), e), INDEX_MOVED);
    EXPECT_EQ(reader_offset(s()), pictures[intra[e]].offset);
    ASSERT_EQ(pass_picture(s()), 1);
    EXPECT_EQ(position_index.index_cursor, e);
    EXPECT_EQ(position_index.picture_number, intra[e] + 1);
    EXPECT_EQ(position_index.entries_behind + position_index.entries_ahead, recorded);
    EXPECT_EQ(position_index.entries_ahead, last - e);
    EXPECT_EQ(std::memcmp(snapshot.data(), position_index.index_table, INDEX_SIZE * sizeof(IndexEntry)), 0);
  }
  // From entry 2: back to 1, then forward to 2 and 3.
  pass_direction = INDEX_BACKWARD;
  ASSERT_EQ(step_backward(0, s(), 1), INDEX_MOVED);
  ASSERT_EQ(pass_picture(s()), 1);
  EXPECT_EQ(position_index.index_cursor, 1);
  pass_direction = INDEX_FORWARD;
  for (int e = 2; e <= 3; ++e) {
    ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
    ASSERT_EQ(pass_picture(s()), 1);
    EXPECT_EQ(position_index.index_cursor, e);
    EXPECT_EQ(position_index.picture_number, intra[e] + 1);
  }
  EXPECT_EQ(std::memcmp(snapshot.data(), position_index.index_table, INDEX_SIZE * sizeof(IndexEntry)), 0);
}

// At the end of a completely indexed stream fast forward ends without
// reading; a restart keeps the table, and fast forward then visits every
// recorded I picture; fast reverse from the first picture is back at start.
TEST_F(PositionIndex, CompleteIndexEndsAndRestartsWithoutScanning) {
  open_long(true);
  play_to(1);
  while (pass_picture(s()) == 1) {
  }
  ASSERT_EQ(position_index.index_complete, 1);
  ASSERT_EQ(position_index.index_cursor, static_cast<int>(intra.size()) - 1);
  const std::int64_t file_at = h->input->tell();
  const BitCursor cursor = bit_cursor;
  pass_direction = INDEX_FORWARD;
  EXPECT_EQ(step_forward(0, s()), INDEX_AT_END);
  EXPECT_EQ(h->input->tell(), file_at);
  EXPECT_EQ(bit_cursor.word_ptr, cursor.word_ptr);
  EXPECT_EQ(bit_cursor.words_left, cursor.words_left);

  std::vector<IndexEntry> snapshot(position_index.index_table, position_index.index_table + INDEX_SIZE);
  pass_direction = INDEX_FROM_START;
  ASSERT_EQ(restart_stream(s()), INDEX_MOVED);
  EXPECT_EQ(position_index.picture_number, 0);
  EXPECT_EQ(position_index.index_cursor, 0);
  EXPECT_EQ(position_index.entries_ahead, static_cast<int>(intra.size()) - 1);
  ASSERT_EQ(pass_picture(s()), 1);
  EXPECT_EQ(position_index.picture_number, 1);

  pass_direction = INDEX_BACKWARD;
  EXPECT_EQ(step_backward(0, s(), 1), INDEX_AT_START);
  EXPECT_EQ(position_index.picture_number, -1);

  pass_direction = INDEX_FROM_START;
  ASSERT_EQ(restart_stream(s()), INDEX_MOVED);
  ASSERT_EQ(pass_picture(s()), 1);
  pass_direction = INDEX_FORWARD;
  for (std::size_t e = 1; e < intra.size(); ++e) {
    ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
    ASSERT_EQ(pass_picture(s()), 1);
    EXPECT_EQ(position_index.picture_number, intra[e] + 1);
  }
  EXPECT_EQ(step_forward(0, s()), INDEX_AT_END);
  EXPECT_EQ(std::memcmp(snapshot.data(), position_index.index_table, INDEX_SIZE * sizeof(IndexEntry)), 0);
}

// A restart before the index is complete forgets the recorded entries; the
// first I picture after it is recorded again as entry 0.
TEST_F(PositionIndex, RestartWithoutCompleteIndexClearsTheTable) {
  open_long(true);
  play_to(100);
  ASSERT_GT(position_index.index_cursor, 3);
  pass_direction = INDEX_FROM_START;
  ASSERT_EQ(restart_stream(s()), INDEX_MOVED);
  for (int e = 0; e < INDEX_SIZE; ++e) ASSERT_EQ(position_index.index_table[e].offset, 0) << e;
  EXPECT_EQ(position_index.entries_behind, 0);
  EXPECT_EQ(position_index.entries_ahead, 0);
  ASSERT_EQ(pass_picture(s()), 1);
  expect_entry_is_picture(0, intra[0]);
  pass_direction = INDEX_FORWARD;
  play_to(30);
  expect_entry_is_picture(2, intra[2]);
}

// With an open first group only every ninth I picture is recorded; fast
// forward past the recorded region scans forward to the next ninth.
TEST_F(PositionIndex, OpenFirstGroupRecordsEveryNinthIntraPicture) {
  open_long(false, false, true);
  ASSERT_EQ(header_state.open_gop_seen, 1);
  play_to(600);
  int recorded = 0;
  for (std::size_t i = 0; i < intra.size() && intra[i] + 1 <= 600; ++i)
    if (i % 9 == 0) expect_entry_is_picture(recorded++, intra[i]);
  ASSERT_GE(recorded, 3);
  EXPECT_EQ(position_index.index_cursor, recorded - 1);
  EXPECT_EQ(position_index.index_table[recorded].offset, 0);

  pass_direction = INDEX_FORWARD;
  ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
  EXPECT_EQ(position_index.index_cursor, recorded);
  expect_entry_is_picture(recorded, intra[9 * recorded]);
  EXPECT_EQ(position_index.picture_number, intra[9 * recorded] + 1);
  EXPECT_EQ(position_index.intra_countdown, 8);
}

// Where the history is gone (as after the ring has wrapped), fast reverse
// reads the file backward and lands on each previous I picture, with a small
// chunk size so that start-code prefixes fall across chunks; it ends back at
// the start at entry 0's position.
TEST_F(PositionIndex, BackwardScanBeyondTheHistoryLandsOnEachPreviousIntraPicture) {
  for (int chunk : {0, 13, 16, 29, 100}) {
    SCOPED_TRACE(testing::Message() << "chunk " << chunk);
    open_long(true, /*strip_sequence_headers=*/true);
    position_index.backward_chunk_bytes = chunk;
    play_to(150);
    int i = position_index.index_cursor;
    position_index.entries_behind = 1;  // older entries lost
    pass_direction = INDEX_BACKWARD;
    int changed = 1;
    bool odd_landing = false;
    for (--i; i >= 1; --i) {
      ASSERT_EQ(step_backward(0, s(), changed), INDEX_MOVED) << "to I picture " << i;
      changed = 0;
      // The scan has read the picture header; the cursor stands on its slices.
      ASSERT_EQ(pass_picture(s()), 1);
      EXPECT_EQ(position_index.index_table[position_index.index_cursor].offset, pictures[intra[i]].offset);
      EXPECT_EQ(position_index.picture_number, intra[i] + 1);
      odd_landing |= (pictures[intra[i]].offset & 1) != 0;
    }
    EXPECT_EQ(step_backward(0, s(), 0), INDEX_AT_START);
    EXPECT_EQ(position_index.picture_number, -1);
    EXPECT_TRUE(odd_landing) << "no landing at an odd offset: the test lost its point";
  }
}

// After landing at an odd offset by seeking, playing on records the next I
// pictures at their exact offsets.
TEST_F(PositionIndex, OffsetsStayExactAfterASeekToAnOddOffset) {
  BitWriter w;
  write_sequence_header(w);
  for (int g = 0; g < 12; ++g) {
    write_group_header(w, 1);
    for (int stuffing = 0; stuffing < g % 4; ++stuffing) w.byte(0);  // shifts alignment
    write_picture_header(w, 1);
    write_dummy_slice(w, 1, 3 + g);
    write_picture_header(w, 2, 1);
    write_dummy_slice(w, 1, 7);
  }
  w.start_code(0xB7);
  open(w.finish());
  play_to(24);
  std::vector<IndexEntry> truth(position_index.index_table, position_index.index_table + 12);
  for (int e = 0; e < 12; ++e) {
    // Zero stuffing counts into the start code's prefix; pictures_of finds
    // the real prefix.
    expect_entry_is_picture(e, intra[e]);
  }
  ASSERT_EQ(pass_picture(s()), 0);  // sequence end: index complete
  position_index.index_complete = 0;               // keep re-recording offsets
  pass_direction = INDEX_BACKWARD;
  for (int e = 10; e >= 5; --e) {
    ASSERT_EQ(step_backward(0, s(), 0), INDEX_MOVED);
    ASSERT_EQ(pass_picture(s()), 1);
  }
  std::memset(position_index.index_table + 6, 0, 6 * sizeof(IndexEntry));
  pass_direction = INDEX_FORWARD;
  position_index.entries_ahead = 0;
  play_to(24);
  for (int e = 5; e < 12; ++e) {
    EXPECT_EQ(position_index.index_table[e].offset, truth[e].offset) << e;
    EXPECT_EQ(position_index.index_table[e].picture, truth[e].picture) << e;
  }
  EXPECT_TRUE(std::any_of(truth.begin() + 5, truth.end(),
                          [](const IndexEntry& t) { return t.offset % 4 != 0; }));
}

// The backward scan of a stream that repeats its sequence header in every
// group stops at the header of the current group: back at start, with the
// forward reader on that sequence header.
TEST_F(PositionIndex, BackwardScanStopsAtASequenceHeader) {
  open_long(true);
  play_to(150);
  position_index.entries_behind = 1;
  pass_direction = INDEX_BACKWARD;
  const int here = position_index.index_cursor;
  EXPECT_EQ(step_backward(0, s(), 1), INDEX_AT_START);
  EXPECT_EQ(position_index.picture_number, -1);
  load_cursor(s());
  EXPECT_EQ(peek_bits(32), SEQ_START_CODE);
  const std::int64_t at = reader_offset(s());
  EXPECT_LT(at, pictures[intra[here]].offset);
  EXPECT_GT(at, pictures[intra[here - 1]].offset);
}

// prev_start_code finds every start code once, at its real offset, whatever
// the chunk size (prefixes split across chunks), and reports picture types.
TEST(BackwardScan, EveryStartCodeOnceAtItsOffsetForEveryChunkSize) {
  BitWriter w;
  struct Code {
    std::int64_t offset;
    int code;
  };
  std::vector<Code> truth;
  auto mark = [&](int code, int stuffing) {
    for (int i = 0; i < stuffing; ++i) w.byte(0);
    truth.push_back({static_cast<std::int64_t>(w.bytes().size()), code});
  };
  mark(0x1B3, 0);
  write_sequence_header(w);
  for (int n = 0; n < 40; ++n) {
    mark(0x1B8, n % 3);
    write_group_header(w);
    const unsigned type = 1 + n % 4;
    mark(0x1C0 | static_cast<int>(type), n % 2);
    write_picture_header(w, type, static_cast<unsigned>(n));
    mark(0x101, 0);
    write_dummy_slice(w, 1, n % 7);
  }
  for (int i = 0; i < 9; ++i) w.byte(0x77);
  std::vector<std::uint8_t> bytes = w.finish();
  for (int chunk = 12; chunk <= 40; ++chunk) {
    SCOPED_TRACE(chunk);
    StreamHarness h(bytes, STREAM_BUFFER_BYTES);
    position_index.backward_chunk_bytes = chunk;
    ASSERT_EQ(fill_backward(static_cast<std::int64_t>(bytes.size()) - 4, 1), 1);
    for (auto it = truth.rbegin(); it != truth.rend(); ++it) {
      ASSERT_EQ(prev_start_code(), it->code) << "at " << it->offset;
    }
    EXPECT_EQ(prev_start_code(), PREV_AT_FILE_START);
  }
  // Without the read flag, bytes the forward reader holds are scanned in
  // place: the same codes, and the file is not read.
  StreamHarness h(bytes, STREAM_BUFFER_BYTES);
  ASSERT_EQ(peek_bits(32), SEQ_START_CODE);  // the whole stream is in the buffer
  const std::int64_t file_at = h.input->tell();
  ASSERT_EQ(fill_backward(static_cast<std::int64_t>(bytes.size()) - 16, 0), 1);
  EXPECT_EQ(h.input->tell(), file_at);
  for (auto it = truth.rbegin(); it != truth.rend(); ++it)
    ASSERT_EQ(prev_start_code(), it->code) << "at " << it->offset;
}

// 8200 tiny I pictures: the ring wraps after 8191 recorded entries and skips
// entry 0; a wrapped index never becomes complete.
TEST_F(PositionIndex, RingWrapsAfter8191EntriesAndSkipsEntryZero) {
  BitWriter w;
  write_sequence_header(w);
  for (int n = 0; n < 8200; ++n) write_picture_header(w, 1, static_cast<unsigned>(n % 1024));
  w.start_code(0xB7);
  open(w.finish());
  play_to(8200);
  EXPECT_EQ(position_index.index_wrapped, 1);
  EXPECT_EQ(position_index.entries_behind, INDEX_SIZE - 1);
  // Entry 0 keeps the first picture; entries 1.. were overwritten from the
  // 8193rd picture on.
  expect_entry_is_picture(0, 0);
  EXPECT_EQ(position_index.index_cursor, 8200 - 8192);
  expect_entry_is_picture(1, 8192);
  expect_entry_is_picture(8, 8199);
  expect_entry_is_picture(9, 9);
  EXPECT_EQ(pass_picture(s()), 0);
  EXPECT_EQ(position_index.index_complete, 0);
}

TEST(IndexCursor, OperationsAndUnknownOpQuits) {
  StreamHarness h(std::vector<std::uint8_t>{0, 0, 1, 0xB7});
  EXPECT_EQ(move_index_cursor(INDEX_PEEK_NEXT), -1);
  EXPECT_EQ(move_index_cursor(INDEX_PEEK_PREVIOUS), -1);
  EXPECT_EQ(move_index_cursor(INDEX_ADVANCE), 1);
  EXPECT_EQ(move_index_cursor(INDEX_ADVANCE), 2);
  EXPECT_EQ(move_index_cursor(INDEX_PEEK_PREVIOUS), 1);
  EXPECT_EQ(move_index_cursor(INDEX_RETREAT), 1);
  EXPECT_EQ(position_index.entries_ahead, 1);
  EXPECT_EQ(move_index_cursor(INDEX_PEEK_NEXT), 2);
  EXPECT_EQ(move_index_cursor(INDEX_CURRENT), 1);
  EXPECT_EQ(move_index_cursor(INDEX_RETREAT), 8191);  // entry 0 is skipped
  EXPECT_EQ(position_index.index_wrapped, 1);
  position_index.index_complete = 1;
  EXPECT_EQ(move_index_cursor(INDEX_RESET), 0);
  EXPECT_EQ(position_index.entries_ahead, 2);
  EXPECT_EQ(move_index_cursor(INDEX_PEEK_PREVIOUS), 0);
  const int cursor = position_index.index_cursor;
  EXPECT_EQ(move_index_cursor(static_cast<IndexOp>(9)), cursor);  // no such operation
  EXPECT_EQ(position_index.index_cursor, cursor);
}

// Input that cannot seek (a pipe): restart and fast reverse end with
// INDEX_FAILED, without looping; fast forward works by scanning forward.
TEST_F(PositionIndex, InputThatCannotSeek) {
  const std::string path = long_stream(true);
  ASSERT_FALSE(path.empty());
  const std::vector<std::uint8_t> bytes = read_file(path);
  pictures = pictures_of(bytes);
  for (std::size_t k = 0; k < pictures.size(); ++k)
    if (pictures[k].type == 1) intra.push_back(static_cast<int>(k));
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  FileInput input(pipe);
  DecoderStream* stream = open_decoder_run(&input, STREAM_BUFFER_BYTES);
  EXPECT_EQ(decoder_input.file_length, 0);
  ASSERT_EQ(start_decoder_run(stream), RUN_STARTED);
  create_picture_ring(stream);
  pass_direction = INDEX_FROM_START;
  pass_picture(stream);
  pass_direction = INDEX_FORWARD;
  while (position_index.picture_number < 40) pass_picture(stream);
  pass_direction = INDEX_FORWARD;
  for (int n = 0; n < 3; ++n) ASSERT_EQ(step_forward(0, stream), INDEX_MOVED);
  const int e = position_index.index_cursor;
  EXPECT_EQ(position_index.index_table[e].offset, pictures[intra[e]].offset);
  pass_direction = INDEX_BACKWARD;
  ASSERT_GE(position_index.entries_behind, 2);
  EXPECT_EQ(step_backward(0, stream, 1), INDEX_FAILED);  // the seek to a recorded entry fails
  position_index.entries_behind = 1;
  EXPECT_EQ(step_backward(0, stream, 0), INDEX_FAILED);  // the backward read fails
  pass_direction = INDEX_FROM_START;
  EXPECT_EQ(restart_stream(stream), INDEX_FAILED);
  close_decoder_run(stream);
  pclose(pipe);
}

}  // namespace

namespace {

// Offsets beyond 4 GiB: a sparse file whose second part starts at an odd
// offset past 2^32. Seeking there, recording there and scanning backward
// there all keep the exact 64-bit offsets.
TEST_F(PositionIndex, FilePositionsBeyondFourGibibytes) {
  constexpr std::int64_t far = (std::int64_t{1} << 32) + 12345;
  BitWriter a;
  write_sequence_header(a);
  write_group_header(a, 1);
  write_picture_header(a, 1);
  write_dummy_slice(a);
  write_group_header(a, 1);  // ends the picture without a search through the hole
  BitWriter b;
  write_group_header(b, 1);
  const auto first_intra = static_cast<std::int64_t>(b.bytes().size());
  write_picture_header(b, 1);
  write_dummy_slice(b);
  write_picture_header(b, 2, 1);
  write_dummy_slice(b);
  write_group_header(b, 1);
  const auto second_intra = static_cast<std::int64_t>(b.bytes().size());
  write_picture_header(b, 1);
  write_dummy_slice(b);
  b.start_code(0xB7);
  const std::vector<std::uint8_t> part_a = a.finish(), part_b = b.finish();

  const std::string path = std::string(BIN_DIR) + "/../test-streams/beyond-4gib.m1v." +
                           std::to_string(getpid());
  std::system(("mkdir -p '" + std::string(BIN_DIR) + "/../test-streams'").c_str());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(part_a.data(), 1, part_a.size(), out);
  const bool sparse_ok = fseeko(out, far, SEEK_SET) == 0 &&
                         std::fwrite(part_b.data(), 1, part_b.size(), out) == part_b.size();
  std::fclose(out);
  if (!sparse_ok) {
    std::remove(path.c_str());
    GTEST_SKIP() << "the file system refuses a sparse file beyond 4 GiB";
  }
  h = std::make_unique<StreamHarness>(path, STREAM_BUFFER_BYTES);
  std::remove(path.c_str());  // the open file stays readable
  EXPECT_EQ(decoder_input.file_length, far + static_cast<std::int64_t>(part_b.size()));
  ASSERT_EQ(check_stream_start(s()), 1);
  h->create_ring();
  pass_direction = INDEX_FROM_START;
  ASSERT_EQ(pass_picture(s()), 1);

  // As if the far I picture had been recorded earlier as picture 50.
  position_index.index_table[1] = IndexEntry{far + first_intra, 50, 0, -1};
  position_index.entries_ahead = 1;
  pass_direction = INDEX_FORWARD;
  ASSERT_EQ(step_forward(0, s()), INDEX_MOVED);
  ASSERT_EQ(pass_picture(s()), 1);
  EXPECT_EQ(position_index.index_cursor, 1);
  EXPECT_EQ(position_index.index_table[1].offset, far + first_intra);
  EXPECT_EQ(position_index.picture_number, 50);
  pass_direction = INDEX_FORWARD;
  ASSERT_EQ(pass_picture(s()), 1);
  ASSERT_EQ(pass_picture(s()), 1);
  EXPECT_EQ(position_index.index_cursor, 2);
  EXPECT_EQ(position_index.index_table[2].offset, far + second_intra);
  EXPECT_EQ(position_index.index_table[2].picture, 52);

  position_index.entries_behind = 1;  // make the step back scan the file backward
  pass_direction = INDEX_BACKWARD;
  ASSERT_EQ(step_backward(0, s(), 1), INDEX_MOVED);
  EXPECT_EQ(position_index.index_table[position_index.index_cursor].offset, far + first_intra);
  EXPECT_EQ(position_index.picture_number, 50);
}

}  // namespace

namespace {

// A seekable input whose reads fail, once armed, wherever they start below a
// given offset (a bad sector in front of the scan position).
struct FailingInput {
  std::vector<std::uint8_t> bytes;
  off64_t pos = 0;
  off64_t fail_below = -1;  // -1: every read succeeds
  int failed_reads = 0;
  int reads_while_armed = 0;  // successful ones

  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* in = static_cast<FailingInput*>(cookie);
    if (in->fail_below >= 0 && in->pos < in->fail_below) {
      ++in->failed_reads;
      return -1;
    }
    if (in->fail_below >= 0) ++in->reads_while_armed;
    const off64_t left = static_cast<off64_t>(in->bytes.size()) - in->pos;
    const size_t n = left <= 0 ? 0 : std::min(size, static_cast<size_t>(left));
    std::memcpy(buf, in->bytes.data() + in->pos, n);
    in->pos += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
  }
  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* in = static_cast<FailingInput*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->pos
                                                                      : static_cast<off64_t>(in->bytes.size());
    if (base + *offset < 0) return -1;
    in->pos = base + *offset;
    *offset = in->pos;
    return 0;
  }
  std::FILE* open() {
    cookie_io_functions_t io{};
    io.read = read;
    io.seek = seek;
    std::FILE* f = fopencookie(this, "rb", io);
    // Unbuffered: each fread is one read at the offset sought.
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
};

// A read that fails in the middle of a backward scan (after its first chunks
// were read) ends the step with INDEX_FAILED at once; the scan does not ask for
// the failing chunk again and again.
TEST(BackwardScan, ReadFailureInsideTheScanQuits) {
  BitWriter w;
  write_sequence_header(w);
  for (int g = 0; g < 6; ++g) {
    write_group_header(w, 1);
    write_picture_header(w, 1);
    write_dummy_slice(w, 1, 60);
    for (int p = 0; p < 2; ++p) {
      write_picture_header(w, 2, 1 + p);
      write_dummy_slice(w, 1, 60);
    }
  }
  w.start_code(0xB7);
  FailingInput in;
  in.bytes = w.finish();
  const std::vector<PictureAt> pictures = pictures_of(in.bytes);
  std::FILE* file = in.open();
  ASSERT_NE(file, nullptr);
  FileInput input(file);
  DecoderStream* stream = open_decoder_run(&input, STREAM_BUFFER_BYTES);
  position_index.backward_chunk_bytes = 16;
  ASSERT_EQ(start_decoder_run(stream), RUN_STARTED);
  create_picture_ring(stream);
  pass_direction = INDEX_FROM_START;
  ASSERT_EQ(pass_picture(stream), 1);
  pass_direction = INDEX_FORWARD;
  while (position_index.picture_number < 13) ASSERT_EQ(pass_picture(stream), 1);  // the fifth I picture
  ASSERT_EQ(position_index.index_cursor, 4);
  ASSERT_EQ(position_index.index_table[4].offset, pictures[12].offset);

  // History lost: the step scans backward from the fifth I picture. The
  // first chunks lie after the failing region, the fourth I picture (three
  // pictures back) far inside it.
  position_index.entries_behind = 1;
  pass_direction = INDEX_BACKWARD;
  in.fail_below = pictures[12].offset - 40;
  EXPECT_EQ(step_backward(0, stream, 1), INDEX_FAILED);
  EXPECT_GE(in.reads_while_armed, 2) << "the scan must fail after reading its first chunks";
  EXPECT_EQ(in.failed_reads, 1);

  close_decoder_run(stream);
  std::fclose(file);
  position_index.backward_chunk_bytes = 0;
}

}  // namespace

namespace {

// A backward scan from a recorded I picture after playing on behind a
// sequence header that loaded other matrices: the I picture it lands on is
// decoded with the matrices of the recorded one (the scan stops at sequence
// headers, so no header lies between the two).
TEST_F(PositionIndex, BackwardScanLandsWithTheMatricesOfItsStart) {
  std::uint8_t matrix[64];
  for (int i = 0; i < 64; ++i) matrix[i] = static_cast<std::uint8_t>(8 + 3 * i);
  BitWriter w;
  write_sequence_header(w);
  for (int g = 0; g < 24; ++g) {
    if (g == 21) {
      SequenceFields f;
      f.intra = matrix;
      write_sequence_header(w, f);
    }
    write_group_header(w, g == 0 ? 0 : 1);  // open first group: every ninth I picture
    write_picture_header(w, 1);
    write_dummy_slice(w, 1, 9);
    write_picture_header(w, 2, 1);
    write_dummy_slice(w, 1, 9);
  }
  w.start_code(0xB7);
  open(w.finish());
  ASSERT_EQ(header_state.open_gop_seen, 1);
  play_to(47);  // the P picture of group 23, behind the second sequence header
  ASSERT_EQ(position_index.index_cursor, 2);  // groups 0, 9 and 18 recorded
  ASSERT_EQ(position_index.index_table[2].offset, pictures[intra[18]].offset);
  ASSERT_NE(std::memcmp(s()->intra_matrix, default_intra_matrix, 64), 0);

  position_index.entries_behind = 1;  // older entries lost
  pass_direction = INDEX_BACKWARD;
  ASSERT_EQ(step_backward(0, s(), 0), INDEX_MOVED);
  EXPECT_EQ(position_index.index_table[position_index.index_cursor].offset, pictures[intra[9]].offset);
  EXPECT_EQ(std::memcmp(s()->intra_matrix, default_intra_matrix, 64), 0);
  EXPECT_EQ(position_index.index_table[position_index.index_cursor].matrices_at, 0);
}

}  // namespace
