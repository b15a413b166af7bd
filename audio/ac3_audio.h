// AC-3 (ATSC A/52) decoded to 16-bit PCM through liba52, downmixed to
// stereo (a mono stream stays mono).
//
// The player hands the coded sound of one stream's packets to ac3_feed
// (the DVD sub-stream header already taken off by the demultiplexer), each
// with the packet's presentation time stamp when it has one, and takes
// decoded frames (1536 samples each) back with ac3_next_block. A time stamp
// belongs to the first frame whose sync word begins in its packet (ISO/IEC
// 13818-1 2.4.3.7, the DVD's first access unit); later frames are timed by
// counting samples. Bytes that do not form a frame (no sync word, a frame
// liba52 refuses) are skipped to the next sync word and counted.
//
//   Ac3Decoder dec;
//   if (!ac3_decoder_open(dec)) ...;
//   ac3_feed(dec, data, size, has_pts, pts);   // per packet
//   PcmBlock block;
//   while (ac3_next_block(dec, block)) ...;
//   ac3_decoder_reset(dec);                    // after a seek
//   ac3_decoder_close(dec);
//
// One decoder record per stream, used by one thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mpeg_audio.h"

// A/52 Table 5.18: frames are at most 3840 bytes; 6 blocks of 256 samples.
inline constexpr int AC3_MAX_FRAME_BYTES = 3840;
inline constexpr int AC3_HEADER_BYTES = 7;
inline constexpr int AC3_BLOCKS = 6;
inline constexpr int AC3_BLOCK_SAMPLES = 256;

struct Ac3Decoder {
  // Per decoder: liba52's state, null until opened.
  void* state = nullptr;
  // Per run (until a reset): the bytes not yet decoded, where they begin in
  // the fed data, and each packet's start with its time stamp.
  std::vector<std::uint8_t> bytes;
  long long bytes_at = 0;  // fed-data offset of bytes[0]
  long long fed = 0;
  struct Stamp {
    long long offset;
    bool has_time;
    double seconds;
  };
  std::vector<Stamp> stamps;
  double next_time = 0;
  bool seen_time = false;
  int errors = 0;
  // Of the last frame decoded: sample rate, coded channels (acmod and LFE as
  // liba52 tells them), the bit rate.
  long rate = 0;
  int coded_flags = 0;
  int bit_rate = 0;
};

bool ac3_decoder_open(Ac3Decoder& dec);
void ac3_decoder_close(Ac3Decoder& dec);
void ac3_decoder_reset(Ac3Decoder& dec);
void ac3_feed(Ac3Decoder& dec, const std::uint8_t* data, std::size_t size, bool has_pts, std::int64_t pts);
// The next decoded frame; false when more input is needed.
bool ac3_next_block(Ac3Decoder& dec, PcmBlock& out);
