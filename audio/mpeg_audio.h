// MPEG audio (ISO/IEC 11172-3 Layers I, II and III, and the lower sample
// rates of ISO/IEC 13818-3) decoded to 16-bit PCM through libmpg123.
//
// The player hands the payloads of one audio stream's packets to audio_feed,
// each with the packet's presentation time stamp when it has one, and takes
// decoded frames back with audio_next_block. A time stamp belongs to the
// first audio frame whose header begins in its packet (ISO/IEC 11172-1,
// 2.4.4.2); frames without one are timed by counting samples from the last
// frame that had one (or from 0 before the first). Damaged data is skipped
// (libmpg123 resynchronises at the next frame header) and counted.
//
// Time stamps are checked against the sample count: the first one of a run
// is taken; a later one more than STAMP_SLACK away from the counted time is
// taken only when the next stamp confirms the same deviation (then the
// stream's time really moved: a gap, an overlap, a splice), so that one
// damaged stamp, however far off, never moves the time line. Every ignored
// stamp is counted in `stamp_faults`.
// A change of sample rate or channel count shows as blocks of the new format.
//
//   MpegAudioDecoder dec;
//   if (!audio_decoder_open(dec)) ...;             // libmpg123 unusable
//   audio_feed(dec, payload, size, has_pts, pts);  // per packet
//   PcmBlock block;
//   while (audio_next_block(dec, block)) sound_write(block);
//   audio_decoder_reset(dec);                      // after a seek
//   audio_decoder_close(dec);
//
// One decoder record per stream; it is used by one thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct mpg123_handle_struct;

// The 90 kHz system clock of ISO/IEC 11172-1 in which time stamps count.
inline constexpr double AUDIO_PTS_HZ = 90000.0;
// A stamp this close to the counted time (seconds) agrees with it, and two
// deviations this close to each other are the same deviation.
inline constexpr double STAMP_SLACK = 0.01;

// One decoded audio frame.
struct PcmBlock {
  long rate = 0;                 // samples per second per channel
  int channels = 0;              // 1 or 2
  std::vector<int16_t> samples;  // interleaved, frames() * channels values
  double media_time = 0;         // seconds of its first sample on the stream's time line
  bool timed = false;            // on a time line of time stamps (this frame's or counted on from one)
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// What the stream is: filled from the last decoded frame's header.
struct AudioStreamFacts {
  int version = 0;  // 1 (MPEG-1), 2 (MPEG-2 LSF), 25 (MPEG 2.5)
  int layer = 0;    // 1, 2 or 3
  long rate = 0;
  int channels = 0;
  bool joint_stereo = false;
};

struct MpegAudioDecoder {
  // Per decoder: the library handle, null until opened.
  mpg123_handle_struct* handle = nullptr;
  // Per run (until a reset): bytes fed so far and the time stamps of the
  // packets whose first frame has not been decoded yet.
  struct Stamp {
    long long offset;  // byte position of the packet's first byte in the fed data
    double seconds;
  };
  long long fed = 0;
  std::deque<Stamp> stamps;
  double next_time = 0;  // where the next frame starts when it carries no time stamp
  bool seen_time = false;
  // A stamp that disagreed with the count, waiting for the next to confirm it.
  bool deviation_pending = false;
  double pending_deviation = 0;
  int stamp_faults = 0;
  // Per run: damage met (frames the library could not decode or skipped bytes).
  int errors = 0;
  AudioStreamFacts facts;
};

// Opens libmpg123 for feeding. False when the library cannot be set up.
bool audio_decoder_open(MpegAudioDecoder& dec);
void audio_decoder_close(MpegAudioDecoder& dec);
// Forgets every fed byte, time stamp and count (after a seek, before feeding
// from the new position).
void audio_decoder_reset(MpegAudioDecoder& dec);

// Adds one packet's payload. pts counts the 90 kHz clock (ignored when
// has_pts is false).
void audio_feed(MpegAudioDecoder& dec, const uint8_t* data, std::size_t size, bool has_pts,
                int64_t pts);
// Decodes the next frame into out. False when more input is needed.
bool audio_next_block(MpegAudioDecoder& dec, PcmBlock& out);
