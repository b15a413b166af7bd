// One audio stream from packets to the sound output (see audio_track.h).
#include "audio/audio_track.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_output.h"

namespace {

// A first frame this far behind the start time is preceded by silence; one
// further from it than MAX_SILENCE after or FIRST_LOOKBACK before (the
// reader starts some way before the landing picture) carries a stamp that
// cannot be right, and the sound starts at the start time instead.
constexpr double MIN_GAP = 0.001;
constexpr double MAX_SILENCE = 2.0;
constexpr double FIRST_LOOKBACK = 30.0;

void write_block(AudioTrack& t, const PcmBlock& b) {
  if (t.write)
    t.write(b);
  else
    sound_write(b);
}

// Writes `seconds` of silence in the format of `like` at `at`; returns the
// length written (whole frames).
double write_silence(AudioTrack& t, const PcmBlock& like, double at, double seconds) {
  PcmBlock silence;
  silence.rate = like.rate;
  silence.channels = like.channels;
  silence.media_time = at;
  silence.timed = like.timed;
  const auto frames = static_cast<std::size_t>(std::llround(seconds * static_cast<double>(like.rate)));
  silence.samples.assign(frames * static_cast<std::size_t>(like.channels), 0);
  if (frames > 0) write_block(t, silence);
  return static_cast<double>(frames) / static_cast<double>(like.rate);
}

// Writes one decoded block on the output's time line, which never jumps:
// the first block of a run begins at the run's start time (cut, or after
// silence); later ones follow the one before. Where the decoder's time
// moved by a little (up to TRACK_JUMP_TOLERANCE) the sound is padded or cut
// there, so that it stays with its time stamps; a larger move is a
// discontinuity of the stream's time, absorbed into `shift`, so the clock
// goes on smoothly and the pictures keep their period.
void deliver(AudioTrack& t, PcmBlock& b) {
  const double rate = static_cast<double>(b.rate);
  double at = b.media_time + t.shift;
  double deviation = 0;
  if (!t.started && !t.start_known) {
    // No start time given: the first block sets it.
    t.start_time = at;
    t.start_known = true;
  }
  if (!t.started) {
    deviation = at - t.start_time;
    if (deviation < -FIRST_LOOKBACK || deviation > MAX_SILENCE) {
      t.shift -= deviation;
      deviation = 0;
    }
    t.next_time = t.start_time;
  } else {
    deviation = at - t.next_time;
    if (std::fabs(deviation) > TRACK_JUMP_TOLERANCE) {
      t.shift -= deviation;
      deviation = 0;
    }
  }
  if (deviation < -MIN_GAP) {
    const std::size_t cut = std::min(b.frames(), static_cast<std::size_t>(std::llround(-deviation * rate)));
    b.samples.erase(b.samples.begin(), b.samples.begin() + static_cast<long>(cut * b.channels));
    if (b.frames() == 0) return;  // all of it lies before the time line
  } else if (deviation > MIN_GAP) {
    t.next_time += write_silence(t, b, t.next_time, deviation);
  }
  t.started = true;
  t.last_rate = b.rate;
  t.last_channels = b.channels;
  b.media_time = t.next_time;
  t.next_time += static_cast<double>(b.frames()) / rate;
  write_block(t, b);
}

}  // namespace

void reset_clock(AudioTrack& t, double time) {
  t.clock_position = static_cast<Microseconds>(std::llround(time * 1e6));
  t.clock_read_at = monotonic_now();
  t.awaiting_sound = true;
}

bool track_open(AudioTrack& t, AudioPacketSource source, int choice) {
  t.source = source;
  t.choice = choice;
  t.stream_id = 0;
  t.video_time_known = false;
  t.video_time = 0;
  t.last_video_time = 0;
  t.coding = SOUND_NONE;
  t.number = -1;
  if (!sound_decoder_open(t.decoder)) return false;
  track_restart(t, 0);
  t.start_known = false;
  return true;
}

void track_close(AudioTrack& t) { sound_decoder_close(t.decoder); }

void track_restart(AudioTrack& t, double time) {
  if (!t.write) sound_flush();
  sound_decoder_reset(t.decoder);
  t.start_time = time;
  t.start_known = true;
  t.next_time = time;
  t.shift = 0;
  t.turn_offsets.clear();
  t.turn_offset = 0;
  t.started = false;
  t.source_ended = false;
  reset_clock(t, time);
}

void track_pump(AudioTrack& t, double lead, int max_packets) {
  if (!t.source.next || t.source_ended) return;
  for (int n = 0; n < max_packets; ++n) {
    if (!t.write && sound_buffered_seconds() >= lead) return;
    AudioPacket p{};
    const int got = t.source.next(t.source.user, p);
    if (got == AUDIO_PACKET_NONE_YET) return;
    if (got == 0 && t.loop && t.started && t.video_time_known && t.source.rewind &&
        t.source.rewind(t.source.user)) {
      // The next turn: the first picture's time where this turn's sound
      // ends, or its last picture when that ends later.
      const double pictures_end = t.last_video_time + t.picture_period + t.turn_offset;
      if (pictures_end - t.next_time > MIN_GAP && pictures_end - t.next_time <= MAX_SILENCE &&
          t.last_rate > 0) {
        PcmBlock like;
        like.rate = t.last_rate;
        like.channels = t.last_channels;
        like.timed = true;
        t.next_time += write_silence(t, like, t.next_time, pictures_end - t.next_time);
      }
      sound_decoder_reset(t.decoder);
      t.shift = t.turn_offset = t.next_time - t.video_time;
      t.start_time = t.next_time;
      t.started = false;
      t.turn_offsets.push_back(t.shift);
      continue;
    }
    if (got == 0) {
      t.source_ended = true;
      if (!t.write) sound_drain();
      return;
    }
    if (p.stream_id >= VIDEO_STREAM_FIRST && p.stream_id <= VIDEO_STREAM_LAST) {
      if (p.has_pts) t.last_video_time = std::max(t.last_video_time, static_cast<double>(p.pts) / AUDIO_PTS_HZ);
      if (!t.video_time_known && p.has_pts) {
        // The pictures' time line starts here; a run opened without a
        // start time starts at the first picture.
        t.video_time_known = true;
        t.video_time = static_cast<double>(p.pts) / AUDIO_PTS_HZ;
        if (!t.started && !t.start_known) {
          t.start_time = t.next_time = t.video_time;
          t.start_known = true;
          reset_clock(t, t.video_time);
        }
      }
      continue;
    }
    int number = -1;
    const int coding = packet_sound(p, number);
    // The codings there is a decoder for; DTS and the rest are passed over.
    if (!track_decodes(coding)) continue;
    const bool chosen = t.choice == AUDIO_ANY ? p.first_listed < 0 || number == p.first_listed
                                              : number == t.choice;
    if (t.stream_id == 0 && chosen) {
      t.stream_id = p.stream_id;
      t.coding = coding;
      t.number = number;
    }
    if (coding != t.coding || number != t.number || p.size <= 0) continue;
    sound_decoder_feed(t.decoder, coding, p.lpcm, p.data, static_cast<std::size_t>(p.size), p.has_pts, p.pts);
    PcmBlock block;
    while (sound_decoder_next_block(t.decoder, block)) deliver(t, block);
  }
}

int packet_sound(const AudioPacket& p, int& number) {
  number = p.number;
  if (p.coding != SOUND_NONE) return p.coding;
  if (p.stream_id < AUDIO_STREAM_FIRST || p.stream_id >= AUDIO_STREAM_FIRST + AUDIO_STREAM_COUNT) return SOUND_NONE;
  number = p.stream_id - AUDIO_STREAM_FIRST;
  return SOUND_MPEG_AUDIO;
}

bool track_decodes(int coding) {
  return coding == SOUND_MPEG_AUDIO || coding == SOUND_AC3 || coding == SOUND_LPCM;
}

AudioPacket audio_packet(const Demuxer& d, const DemuxPacket& p) {
  AudioPacket out{p.stream_id, p.pts != NO_TIME_STAMP, p.pts, p.data, p.size, p.coding, p.number,
                  {p.lpcm_bits, p.lpcm_rate, p.lpcm_channels}};
  if (d.ts != nullptr)
    for (const SoundStreamFacts& s : d.sounds)
      if (track_decodes(s.coding)) {
        out.first_listed = s.number;
        break;
      }
  return out;
}

int track_state(const AudioTrack& t) {
  if (t.source_ended) return TRACK_ENDED;
  return t.stream_id ? TRACK_PLAYING : TRACK_SEARCHING;
}

Microseconds track_clock_now(void* track) {
  AudioTrack& t = *static_cast<AudioTrack*>(track);
  const Microseconds now = monotonic_now();
  double seconds = 0;
  if (sound_clock(seconds)) {
    t.clock_position = static_cast<Microseconds>(std::llround(seconds * 1e6));
    t.clock_read_at = now;
    t.awaiting_sound = false;
    return t.clock_position;
  }
  if (t.awaiting_sound && !t.write && sound_connected() && !(t.source_ended && !t.started)) {
    if (now - t.clock_read_at < TRACK_START_WAIT) return t.clock_position - 1;
    // No answer: the pictures go on by themselves from where they stood.
    t.awaiting_sound = false;
    t.clock_read_at = now;
  }
  return t.clock_position + (now - t.clock_read_at);
}
