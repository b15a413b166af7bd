// AC-3 through liba52 (see audio/ac3_audio.h).
#include "audio/ac3_audio.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

extern "C" {
#include <a52dec/a52.h>
#include <a52dec/mm_accel.h>
}

namespace {

constexpr int SYNC_0 = 0x0B;  // A/52 syncword 0x0B77
constexpr int SYNC_1 = 0x77;

a52_state_t* state_of(Ac3Decoder& dec) { return static_cast<a52_state_t*>(dec.state); }

// The packet stamp for a frame starting at fed-data offset `at`: that of the
// packet holding it when this is the first frame beginning there.
bool take_stamp(Ac3Decoder& dec, long long at, double& seconds) {
  bool found = false;
  std::size_t used = 0;
  for (std::size_t i = 0; i < dec.stamps.size() && dec.stamps[i].offset <= at; ++i) {
    found = dec.stamps[i].has_time;
    seconds = dec.stamps[i].seconds;
    used = i + 1;
  }
  dec.stamps.erase(dec.stamps.begin(), dec.stamps.begin() + static_cast<long>(used));
  return found;
}

void drop_bytes(Ac3Decoder& dec, std::size_t n) {
  dec.bytes.erase(dec.bytes.begin(), dec.bytes.begin() + static_cast<long>(n));
  dec.bytes_at += static_cast<long long>(n);
}

std::int16_t to_pcm(sample_t v) {
  const long s = std::lrint(v * 32767.0f);
  return static_cast<std::int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

}  // namespace

bool ac3_decoder_open(Ac3Decoder& dec) {
  if (dec.state == nullptr) dec.state = a52_init(0);
  ac3_decoder_reset(dec);
  return dec.state != nullptr;
}

void ac3_decoder_close(Ac3Decoder& dec) {
  if (dec.state != nullptr) a52_free(state_of(dec));
  dec.state = nullptr;
}

void ac3_decoder_reset(Ac3Decoder& dec) {
  dec.bytes.clear();
  dec.bytes_at = 0;
  dec.fed = 0;
  dec.stamps.clear();
  dec.next_time = 0;
  dec.seen_time = false;
  dec.errors = 0;
}

void ac3_feed(Ac3Decoder& dec, const std::uint8_t* data, std::size_t size, bool has_pts, std::int64_t pts) {
  if (size == 0) return;
  dec.stamps.push_back({dec.fed, has_pts, static_cast<double>(pts) / AUDIO_PTS_HZ});
  dec.bytes.insert(dec.bytes.end(), data, data + size);
  dec.fed += static_cast<long long>(size);
}

bool ac3_next_block(Ac3Decoder& dec, PcmBlock& out) {
  if (dec.state == nullptr) return false;
  for (;;) {
    // The next sync word.
    std::size_t at = 0;
    while (at + 1 < dec.bytes.size() && !(dec.bytes[at] == SYNC_0 && dec.bytes[at + 1] == SYNC_1)) ++at;
    if (at > 0) {
      if (dec.seen_time || dec.rate > 0) ++dec.errors;
      drop_bytes(dec, at);
    }
    if (dec.bytes.size() < AC3_HEADER_BYTES) return false;
    int flags = 0, rate = 0, bit_rate = 0;
    const int length = a52_syncinfo(dec.bytes.data(), &flags, &rate, &bit_rate);
    if (length <= 0 || length > AC3_MAX_FRAME_BYTES) {  // not a frame header after all
      ++dec.errors;
      drop_bytes(dec, 1);
      continue;
    }
    if (dec.bytes.size() < static_cast<std::size_t>(length)) return false;
    std::uint8_t frame[AC3_MAX_FRAME_BYTES];
    std::memcpy(frame, dec.bytes.data(), static_cast<std::size_t>(length));
    const long long frame_at = dec.bytes_at;
    // Stereo (a downmix of more channels), or mono for a mono stream.
    int output = ((flags & A52_CHANNEL_MASK) == A52_MONO ? A52_MONO : A52_STEREO) | A52_ADJUST_LEVEL;
    sample_t level = 1;
    if (a52_frame(state_of(dec), frame, &output, &level, 0) != 0) {
      ++dec.errors;
      drop_bytes(dec, 1);
      continue;
    }
    drop_bytes(dec, static_cast<std::size_t>(length));
    // What liba52 gives: mono, or two channels (stereo, Dolby surround
    // downmix, dual mono); an LFE channel comes first when present.
    const int mode = output & A52_CHANNEL_MASK;
    const int channels = mode == A52_MONO ? 1 : 2;
    const int first = (output & A52_LFE) ? 1 : 0;
    out.rate = rate;
    out.channels = channels;
    out.samples.assign(static_cast<std::size_t>(AC3_BLOCKS * AC3_BLOCK_SAMPLES * channels), 0);
    bool damaged = false;
    for (int b = 0; b < AC3_BLOCKS && !damaged; ++b) {
      if (a52_block(state_of(dec)) != 0) {
        damaged = true;
        break;
      }
      const sample_t* s = a52_samples(state_of(dec));
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < AC3_BLOCK_SAMPLES; ++i)
          out.samples[static_cast<std::size_t>((b * AC3_BLOCK_SAMPLES + i) * channels + c)] =
              to_pcm(s[(first + c) * AC3_BLOCK_SAMPLES + i]);
    }
    if (damaged) ++dec.errors;  // the blocks after the damage stay silent
    double stamp = 0;
    const bool stamped = take_stamp(dec, frame_at, stamp);
    out.timed = stamped || dec.seen_time;
    out.media_time = stamped ? stamp : dec.next_time;
    dec.seen_time = dec.seen_time || stamped;
    dec.next_time = out.media_time + static_cast<double>(out.frames()) / static_cast<double>(rate);
    dec.rate = rate;
    dec.coded_flags = flags;
    dec.bit_rate = bit_rate;
    return true;
  }
}
