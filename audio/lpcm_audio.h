// Linear PCM of DVD-Video (private stream 1, sub-streams 0xA0..0xA7) and of
// Blu-ray transport streams, to 16-bit PCM: our own code.
//
// The samples are big-endian and interleaved by channel. 16-bit samples are
// stored as they are; 20- and 24-bit samples in groups of two samples of
// each channel (L0 R0 L1 R1 in stereo): first the upper 16 bits of every
// sample of the group, then
// their low bits, a byte each for 24 bits, a nibble each (the earlier sample
// in the high nibble) for 20 bits. The low bits are dropped on the way to
// 16 bits.
//
// The demultiplexer tells the format of each packet (bits, rate, channels;
// container/demux.h); the packet's time stamp is that of its first whole
// group. A change of format starts afresh. Of more than two channels the
// first two (the front pair) are kept.
//
//   LpcmDecoder dec;
//   lpcm_feed(dec, format, data, size, has_pts, pts);   // per packet
//   PcmBlock block;
//   while (lpcm_next_block(dec, block)) ...;
//   lpcm_decoder_reset(dec);                            // after a seek
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mpeg_audio.h"

struct LpcmFormat {
  int bits = 0;  // 16, 20 or 24
  long rate = 0;
  int channels = 0;  // 1..8
  bool operator==(const LpcmFormat&) const = default;
};

struct LpcmDecoder {
  // Per run (until a reset or a change of format): the format, the bytes
  // of a group not yet whole, the time of the next sample.
  LpcmFormat format;
  std::vector<std::uint8_t> bytes;
  std::vector<std::int16_t> decoded;  // samples waiting for lpcm_next_block
  double decoded_time = 0;
  bool decoded_timed = false;
  double next_time = 0;
  bool seen_time = false;
  int errors = 0;  // packets of a format that cannot be read
};

// Samples in one group and its size in bytes for a format; 0 when the
// format cannot be read.
int lpcm_group_samples(const LpcmFormat& f);
int lpcm_group_bytes(const LpcmFormat& f);

void lpcm_decoder_reset(LpcmDecoder& dec);
void lpcm_feed(LpcmDecoder& dec, const LpcmFormat& format, const std::uint8_t* data, std::size_t size,
               bool has_pts, std::int64_t pts);
// The samples of the packets fed so far as one block; false when none wait.
bool lpcm_next_block(LpcmDecoder& dec, PcmBlock& out);
