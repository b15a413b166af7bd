// DVD and Blu-ray LPCM to 16-bit PCM (see audio/lpcm_audio.h).
#include "audio/lpcm_audio.h"

namespace {

constexpr int MAX_CHANNELS = 8;

// One group of 20- or 24-bit samples: the upper 16 bits of each, in order.
void decode_group(const LpcmFormat& f, const std::uint8_t* g, std::vector<std::int16_t>& out) {
  const int n = lpcm_group_samples(f);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::int16_t>(g[2 * i] << 8 | g[2 * i + 1]));
}

}  // namespace

int lpcm_group_samples(const LpcmFormat& f) {
  if (f.channels < 1 || f.channels > MAX_CHANNELS || f.rate <= 0) return 0;
  if (f.bits == 16) return f.channels;
  if (f.bits != 20 && f.bits != 24) return 0;
  return 2 * f.channels;  // two samples of each channel
}

int lpcm_group_bytes(const LpcmFormat& f) { return lpcm_group_samples(f) * f.bits / 8; }

void lpcm_decoder_reset(LpcmDecoder& dec) {
  dec.format = LpcmFormat{};
  dec.bytes.clear();
  dec.decoded.clear();
  dec.next_time = 0;
  dec.seen_time = false;
  dec.errors = 0;
}

void lpcm_feed(LpcmDecoder& dec, const LpcmFormat& format, const std::uint8_t* data, std::size_t size,
               bool has_pts, std::int64_t pts) {
  const int group = lpcm_group_bytes(format);
  if (group == 0) {
    ++dec.errors;
    return;
  }
  if (!(format == dec.format)) {  // a new format: a part group of the old one is dropped
    dec.format = format;
    dec.bytes.clear();
    dec.decoded.clear();
  }
  // The time of the first sample decoded now: the packet's stamp, less the
  // part group carried over from the packet before.
  const double byte_rate = static_cast<double>(format.rate) * format.channels * format.bits / 8.0;
  double time = dec.next_time;
  if (has_pts) {
    time = static_cast<double>(pts) / AUDIO_PTS_HZ - static_cast<double>(dec.bytes.size()) / byte_rate;
    dec.seen_time = true;
  }
  if (dec.decoded.empty()) {
    dec.decoded_time = time;
    dec.decoded_timed = dec.seen_time;
  }
  dec.bytes.insert(dec.bytes.end(), data, data + size);
  std::size_t at = 0;
  for (; at + static_cast<std::size_t>(group) <= dec.bytes.size(); at += static_cast<std::size_t>(group)) {
    const std::uint8_t* g = dec.bytes.data() + at;
    if (format.bits == 16) {
      for (int c = 0; c < format.channels; ++c) dec.decoded.push_back(static_cast<std::int16_t>(g[2 * c] << 8 | g[2 * c + 1]));
    } else {
      decode_group(format, g, dec.decoded);
    }
  }
  dec.bytes.erase(dec.bytes.begin(), dec.bytes.begin() + static_cast<long>(at));
  const std::size_t frames = dec.decoded.size() / static_cast<std::size_t>(format.channels);
  dec.next_time = dec.decoded_time + static_cast<double>(frames) / static_cast<double>(format.rate);
}

bool lpcm_next_block(LpcmDecoder& dec, PcmBlock& out) {
  const int channels = dec.format.channels;
  if (dec.decoded.empty() || channels == 0) return false;
  out.rate = dec.format.rate;
  if (channels <= 2) {
    out.channels = channels;
    out.samples.swap(dec.decoded);
  } else {  // more than two: the front pair (the first two channels)
    out.channels = 2;
    out.samples.clear();
    for (std::size_t i = 0; i + 1 < dec.decoded.size(); i += static_cast<std::size_t>(channels)) {
      out.samples.push_back(dec.decoded[i]);
      out.samples.push_back(dec.decoded[i + 1]);
    }
  }
  dec.decoded.clear();
  out.media_time = dec.decoded_time;
  out.timed = dec.decoded_timed;
  return true;
}
