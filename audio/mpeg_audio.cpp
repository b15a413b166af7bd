// MPEG audio to PCM through libmpg123's feed interface (see mpeg_audio.h).
#include "audio/mpeg_audio.h"

#include <mpg123.h>

#include <cmath>
#include <mutex>

namespace {

// libmpg123 answers a damaged stretch with an error per frame it cannot
// parse; past this many in a row without progress the buffered input is
// dropped and decoding starts afresh with the next packet.
constexpr int MAX_ERRORS_IN_A_ROW = 64;

void library_init() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

bool configure(mpg123_handle* h) {
  // Sample positions must count exactly the samples of each frame: no
  // gapless trimming, no resampling. Output is always signed 16-bit at the
  // stream's own rate and channel count.
  if (mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) != MPG123_OK)
    return false;
  if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0) != MPG123_OK)
    return false;
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  if (mpg123_format_none(h) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
      return false;
  return mpg123_open_feed(h) == MPG123_OK;
}

void read_facts(mpg123_handle* h, AudioStreamFacts& facts, long rate, int channels) {
  mpg123_frameinfo2 info{};
  if (mpg123_info2(h, &info) != MPG123_OK) return;
  facts.version = info.version == MPG123_1_0 ? 1 : info.version == MPG123_2_0 ? 2 : 25;
  facts.layer = info.layer;
  facts.rate = rate;
  facts.channels = channels;
  facts.joint_stereo = info.mode == MPG123_M_JOINT;
}

// Whether a frame's stamp is taken over the counted time (see mpeg_audio.h).
bool stamp_holds(MpegAudioDecoder& dec, double stamp) {
  const double deviation = stamp - dec.next_time;
  if (std::fabs(deviation) <= STAMP_SLACK) {
    if (dec.deviation_pending) ++dec.stamp_faults;
    dec.deviation_pending = false;
    return false;  // the count says the same, more smoothly
  }
  if (dec.deviation_pending && std::fabs(deviation - dec.pending_deviation) <= STAMP_SLACK) {
    dec.deviation_pending = false;
    return true;
  }
  // Perhaps damage: the next stamp tells.
  if (dec.deviation_pending) ++dec.stamp_faults;
  dec.deviation_pending = true;
  dec.pending_deviation = deviation;
  return false;
}

}  // namespace

bool audio_decoder_open(MpegAudioDecoder& dec) {
  library_init();
  audio_decoder_close(dec);
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return false;
  if (!configure(h)) {
    mpg123_delete(h);
    return false;
  }
  dec.handle = h;
  audio_decoder_reset(dec);
  return true;
}

void audio_decoder_close(MpegAudioDecoder& dec) {
  if (dec.handle) {
    mpg123_close(dec.handle);
    mpg123_delete(dec.handle);
  }
  dec.handle = nullptr;
}

void audio_decoder_reset(MpegAudioDecoder& dec) {
  if (dec.handle) {
    mpg123_close(dec.handle);
    mpg123_open_feed(dec.handle);
  }
  dec.fed = 0;
  dec.stamps.clear();
  dec.next_time = 0;
  dec.seen_time = false;
  dec.deviation_pending = false;
  dec.pending_deviation = 0;
  dec.stamp_faults = 0;
  dec.errors = 0;
  dec.facts = AudioStreamFacts{};
}

void audio_feed(MpegAudioDecoder& dec, const uint8_t* data, std::size_t size, bool has_pts,
                int64_t pts) {
  if (!dec.handle || size == 0) return;
  if (has_pts) dec.stamps.push_back({dec.fed, static_cast<double>(pts) / AUDIO_PTS_HZ});
  if (mpg123_feed(dec.handle, data, size) != MPG123_OK) {
    ++dec.errors;
    return;
  }
  dec.fed += static_cast<long long>(size);
}

bool audio_next_block(MpegAudioDecoder& dec, PcmBlock& out) {
  if (!dec.handle) return false;
  for (int errors = 0; errors < MAX_ERRORS_IN_A_ROW;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int r = mpg123_decode_frame(dec.handle, &number, &audio, &bytes);
    if (r == MPG123_NEW_FORMAT) continue;
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) return false;
    if (r != MPG123_OK) {
      ++dec.errors;
      ++errors;
      continue;
    }
    if (bytes == 0 || !audio) continue;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(dec.handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 ||
        channels > 2 || rate <= 0) {
      ++dec.errors;
      ++errors;
      continue;
    }
    read_facts(dec.handle, dec.facts, rate, channels);

    // The frame's time: the stamp of the packet its header begins in, when
    // that packet's stamp has not been used by an earlier frame.
    const long long header_at = static_cast<long long>(mpg123_framepos(dec.handle));
    bool stamped = false;
    double stamp = 0;
    while (!dec.stamps.empty() && dec.stamps.front().offset <= header_at) {
      stamp = dec.stamps.front().seconds;
      stamped = true;
      dec.stamps.pop_front();
    }
    if (stamped && dec.seen_time) stamped = stamp_holds(dec, stamp);
    out.rate = rate;
    out.channels = channels;
    out.samples.assign(reinterpret_cast<const int16_t*>(audio),
                       reinterpret_cast<const int16_t*>(audio) + bytes / sizeof(int16_t));
    out.timed = stamped || dec.seen_time;
    out.media_time = stamped ? stamp : dec.next_time;
    dec.seen_time = dec.seen_time || stamped;
    dec.next_time = out.media_time + static_cast<double>(out.frames()) / static_cast<double>(rate);
    return true;
  }
  // A long stretch that does not decode: start afresh with the next packet.
  mpg123_close(dec.handle);
  mpg123_open_feed(dec.handle);
  dec.fed = 0;
  dec.stamps.clear();
  return false;
}
